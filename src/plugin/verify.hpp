#pragma once
// The package checks of `tavik verify`, shared with `deploy`, which checks the
// package it chose before any upload.

#include <filesystem>
#include <optional>
#include <string>

#include "plugin/package_check.hpp"
#include "sys/error.hpp"

namespace tavik::plugin {

// The platform's checks of the package, plus one of the project's: a package
// whose PUBKEY gives neither of the project's plug-in IDs belongs to another
// plug-in. Outside a project, or without loader.meta.json, the ID is not
// compared. Fails only when the file cannot be read.
sys::Result<CheckedPackage> verifyPackage(const std::filesystem::path& projectDir,
                                          const std::filesystem::path& package);

// What a package is, from its key: "prod" when PUBKEY gives the project's
// production plug-in ID, "pre" for the development ID, empty for any other
// key or without loader.meta.json.
std::string packageModeOf(const std::filesystem::path& projectDir, const std::string& pluginId);

// The mode in words, for lines and labels: "本番キー", "開発キー" or
// "他のプロジェクトの鍵".
std::string packageModeLabel(const std::string& mode);

// Why the package is not the build of the working tree as it is now (the
// first input changed since it was built, or that there is no record of its
// inputs); none when it is. `sha256` is the digest of the package's bytes.
std::optional<std::string> staleReason(const std::filesystem::path& projectDir,
                                       const std::filesystem::path& package, const std::string& sha256);

// Nothing when the package has no fault; otherwise an error that lists every
// fault, one a line.
sys::Status requireNoFaults(const std::filesystem::path& package, const CheckedPackage& checked);

}  // namespace tavik::plugin
