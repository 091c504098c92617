#pragma once
// The project's package.json: the one place that reads it and rewrites it in
// place. Rewrites touch only what they change; every other byte stays.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// Adds the scripts and development dependencies that package.json does not
// have yet (those it has keep their values), development dependencies in
// ascending name order as the package managers keep them. The rest keeps its
// order; the file is written in the two-space layout, with a final line end
// when it had one, atomically (mode 0644).
using PackageEntries = std::vector<std::pair<std::string, std::string>>;
sys::Status addToPackageJson(const std::filesystem::path& projectDir, const PackageEntries& scripts,
                             const PackageEntries& devDependencies);

// The script of a project's type check, run by the release build.
inline constexpr std::string_view kTypecheckScript = "typecheck";

// The command of a script in package.json ("scripts"), or nothing when it
// has none, it is no text, or the file cannot be read or parsed.
std::optional<std::string> packageJsonScript(const std::filesystem::path& projectDir, std::string_view name);

}  // namespace tavik::project
