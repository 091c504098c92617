#pragma once
// The project's package.json: the one place that reads it and rewrites it in
// place. Rewrites touch only what they change; every other byte stays.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/error.hpp"

namespace tavik::project {

// The text of package.json in the project folder (at most the size cap of the
// project's small files).
sys::Result<std::string> readPackageJson(const std::filesystem::path& projectDir);

// Replaces package.json with `edit` of its text, atomically (mode 0644).
sys::Status rewritePackageJson(const std::filesystem::path& projectDir,
                               const std::function<std::string(std::string)>& edit);

// Replaces every `("version"\s*:\s*)"[^"]*"` in the text by the key part and
// the new version in double quotes; everything else stays byte for byte.
std::string replaceVersionFields(std::string_view packageJson, std::string_view version);

// Rewrites the version of package.json of the project folder; nothing when it
// is missing.
sys::Status updatePackageJsonVersion(const std::filesystem::path& projectDir, std::string_view version);

// The names of `names`, in their order, that package.json declares in its
// dependencies or devDependencies; none when it cannot be read or is no JSON
// object.
std::vector<std::string> declaredPackages(const std::filesystem::path& projectDir,
                                          const std::vector<std::string>& names);

// The "name" of package.json; empty when it has none, is no text, or the file
// cannot be read or parsed.
std::string packageJsonName(const std::filesystem::path& projectDir);

}  // namespace tavik::project
