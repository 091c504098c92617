#pragma once
// Whether git tracks a file of the project: a password written into a file
// that git tracks would be published by the next `git commit -a`, whatever
// .gitignore says.

#include <filesystem>
#include <string_view>

namespace tavik::settings {

// True when the git repository around `root` tracks `root/name`. Asks the
// git program (`git ls-files --error-unmatch`); without one, reads the
// repository's index. When neither can tell (an index of a version or layout
// it does not read, a worktree's .git file), the file counts as tracked.
// False outside a repository.
bool isTrackedByGit(const std::filesystem::path& root, std::string_view name);

}  // namespace tavik::settings
