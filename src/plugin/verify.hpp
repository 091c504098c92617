#pragma once
// The package checks of `tavik verify`, shared with `deploy`, which checks the
// package it chose before any upload.

#include <filesystem>

#include "plugin/package_check.hpp"
#include "sys/error.hpp"

namespace tavik::plugin {

// The platform's checks of the package, plus one of the project's: a package
// whose PUBKEY gives neither of the project's plug-in IDs (the one of its
// mode when the file name tells it) belongs to another plug-in. Outside a
// project, or without loader.meta.json, the ID is not compared. Fails only
// when the file cannot be read.
sys::Result<CheckedPackage> verifyPackage(const std::filesystem::path& projectDir,
                                          const std::filesystem::path& package);

// Nothing when the package has no fault; otherwise an error that lists every
// fault, one a line.
sys::Status requireNoFaults(const std::filesystem::path& package, const CheckedPackage& checked);

}  // namespace tavik::plugin
