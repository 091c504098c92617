#pragma once
// The development environment's credentials, resolved the same way by the
// loader deploy, the settings-page redeploy and the pre-build on exit.

#include <string>

#include "settings/config.hpp"
#include "settings/env.hpp"

namespace tavik::dev {

struct Credentials {
  std::string username;
  std::string password;
};

// The .env / environment pair when loading it succeeded and both parts are
// non-empty; otherwise the user name and password the settings hold for the
// development environment (an error from loading .env is ignored).
Credentials chooseCredentials(const sys::Result<settings::EnvConfig>& env, const settings::Config& settings);

// chooseCredentials over settings::peekEnv: leaves the process environment
// alone, so it is safe beside other running tasks.
Credentials resolveCredentials(const std::filesystem::path& root, const settings::Config& settings);

}  // namespace tavik::dev
