#pragma once
// Where the running program's own executable file lies.

#include <filesystem>
#include <optional>

namespace tavik::sys {

// The path of the tool's executable file, links resolved; nothing when the
// system does not tell.
std::optional<std::filesystem::path> ownExecutable();

}  // namespace tavik::sys
