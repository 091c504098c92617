#pragma once
// The pre-build made when the dev command is stopped: a `pre` build of the
// plug-in, signed with the development key, uploaded and imported into the
// development environment under the development plug-in ID.

#include <filesystem>

#include "settings/config.hpp"

namespace tavik::dev {

// What became of the pre-build: built (dist/ holds it) and installed (the
// development environment runs it instead of the loader), or its install
// tried and failed (the upload or the import), which differs from an install
// left out for want of credentials.
struct PreBuildOutcome {
  bool built = false;
  bool installed = false;
  bool installFailed = false;
};

// Builds dist/<name>-pre-v<version>.zip and installs it; prints every
// outcome and never fails.
// With `platformStalled` (the stop cut short a transfer to the development
// environment, which would most likely stall again) the pre-build is made
// but not uploaded, and the lines say so.
PreBuildOutcome deployPreBuildOnExit(const std::filesystem::path& root, const settings::Config& settings,
                                     bool platformStalled = false);

}  // namespace tavik::dev
