#pragma once
// The version rewrite in package.json.

#include <string>
#include <string_view>

#include "sys/error.hpp"
#include "sys/files.hpp"

namespace tavik::commands {

// Replaces every `("version"\s*:\s*)"[^"]*"` in the text by the key part and
// the new version in double quotes; everything else stays byte for byte.
std::string replaceVersionFields(std::string_view packageJson, std::string_view version);

// Rewrites package.json of the project folder; nothing when it is missing.
sys::Status updatePackageJsonVersion(const sys::fs::path& projectDir, std::string_view version);

}  // namespace tavik::commands
