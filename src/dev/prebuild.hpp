#pragma once
// The pre-build made when the dev command is stopped: a `pre` build of the
// plug-in, signed with the development key, uploaded and imported into the
// development environment under the development plug-in ID.

#include <filesystem>

#include "settings/config.hpp"

namespace tavik::dev {

// Builds dist/<name>-pre-v<version>.zip and installs it; prints every
// outcome. False when no package could be built (the install's outcome is
// only printed).
// With `platformStalled` (the stop cut short a transfer to the development
// environment, which would most likely stall again) the pre-build is made
// but not uploaded, and the lines say so.
bool deployPreBuildOnExit(const std::filesystem::path& root, const settings::Config& settings,
                          bool platformStalled = false);

}  // namespace tavik::dev
