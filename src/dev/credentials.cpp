/*
 * Picks the development environment's user name and password, preferring a usable .env pair over
 * the settings.
 */
#include "dev/credentials.hpp"

namespace tavik::dev {

Credentials chooseCredentials(const sys::Result<settings::EnvConfig>& env, const settings::Config& settings) {
  if (env && settings::hasAuth(*env)) return Credentials{env->username, env->password};
  const settings::AuthConfig& auth = settings.nimbase.dev.auth;
  // This pair is returned even when it is empty; installPreBuild checks that.
  return Credentials{auth.username, auth.password};
}

Credentials resolveCredentials(const std::filesystem::path& root, const settings::Config& settings) {
  return chooseCredentials(settings::peekEnv(root), settings);
}

}  // namespace tavik::dev
