#pragma once
// The pre-build made when the dev command is stopped: a `pre` build of the
// plug-in, signed with the development key, uploaded and imported into the
// development environment under the development plug-in ID.

#include <filesystem>

#include "config/config.hpp"

namespace tavik::dev {

// Builds dist/<name>-pre-v<version>.zip and installs it; prints every
// outcome and never fails. Returns whether the pre-build was installed.
// With `platformStalled` (the stop cut short a transfer to the development
// environment, which would most likely stall again) the pre-build is made
// but not uploaded, and the lines say so.
bool deployPreBuildOnExit(const std::filesystem::path& root, const config::Config& settings,
                          bool platformStalled = false);

}  // namespace tavik::dev
