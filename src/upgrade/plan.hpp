#pragma once
// The plan of `tavik upgrade`: what in a project made by an earlier release is
// outdated or missing, as the list shown before anything is changed, and the
// checks the upgrade's steps share with it.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "project/package_json.hpp"
#include "settings/config.hpp"

namespace tavik::upgrade {

// The text of a file that is there, or nothing when it is missing or cannot
// be read.
std::optional<std::string> readIfPresent(const std::filesystem::path& path);

// Generated files that the project needs and the upgrade writes again when
// they are gone: the localhost certificate, and the loader with its metadata.
bool certificatesMissing(const std::filesystem::path& root);
// The loader is made from both signing keys; without them there is nothing
// to regenerate it from (their plug-in IDs are the project's identity, never
// made up here).
bool loaderMissing(const std::filesystem::path& root);

// What package.json lacks that a new project has: the typecheck script of a
// TypeScript project with the packages of its checker, and, when tavik runs
// from its npm package, tavik itself at this version.
struct PackageAdditions {
  project::PackageEntries scripts;
  project::PackageEntries devDependencies;
  [[nodiscard]] bool empty() const { return scripts.empty() && devDependencies.empty(); }
};
PackageAdditions packageAdditions(const std::filesystem::path& root);

// Whether the project's .gitignore keeps the settings file out of git.
bool settingsFileIgnored(const std::filesystem::path& root);
// The settings file may go into git once it holds no password.
bool sharesSettingsFile(const std::filesystem::path& root);

// What is outdated, in the order of the list shown to the user.
std::vector<std::string> detectItems(const std::filesystem::path& root, const settings::Config& settings);

}  // namespace tavik::upgrade
