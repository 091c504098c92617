#pragma once
// The pieces of `tavik upgrade` that other commands share: the backup folder
// and the two in-place rewrites (Vite package versions, manifest key order).
// What a project's files say about its framework and language is
// project/detect.

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

#include "sys/error.hpp"

namespace tavik::upgrade {

namespace fs = std::filesystem;

// The backup folder's name for a local time: ".tavik-backup-YYYYMMDD-HHMMSS".
std::string backupFolderName(std::time_t when);
// Creates the backup folder `wanted` (mode 0755), or, when something of that
// name exists already, the first free "<wanted>-2", "<wanted>-3", ...; an
// existing folder is never reused. Then copies each of the project's
// settings, manifest, Vite configuration, eslint.config.js, package.json and .gitignore
// that exist into it under the same relative path, each with its source's
// mode (as masked by the umask, so never wider). Returns the folder created;
// the first error ends the copy.
sys::Result<fs::path> createBackup(const fs::path& projectDir, const fs::path& wanted);

// Sets the version text of every `"<package>": "` declaration of a required
// Vite package to the required version, in every section; every other byte
// of the project's package.json stays as it was. The file is replaced
// atomically (mode 0644).
sys::Status updateVitePackageVersions(const fs::path& projectDir);
// The text edit of updateVitePackageVersions.
std::string withRequiredViteVersions(std::string text);

// Rewrites the manifest with its top-level keys in the standard order
// (version, manifest_version, type, icon, name, description, config, desktop,
// mobile, then the rest) in the manifest layout; replaced atomically.
sys::Status standardizeManifest(const fs::path& manifest);

// Whether a .gitignore text keeps the project's settings file out of git
// (a line `.tavik/config.json` or `/.tavik/config.json`, as earlier releases
// wrote it).
bool ignoresSettingsFile(std::string_view gitignore);
// The text without those lines; every other byte stays as it was.
std::string withoutSettingsFileIgnore(std::string_view gitignore);

}  // namespace tavik::upgrade
