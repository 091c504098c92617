#include "dev/credentials.hpp"

namespace tavik::dev {

Credentials chooseCredentials(const sys::Result<config::EnvConfig>& env, const config::Config& settings) {
  if (env && config::hasAuth(*env)) return Credentials{env->username, env->password};
  const config::AuthConfig& auth = settings.nimbase.dev.auth;
  return Credentials{auth.username, auth.password};
}

Credentials resolveCredentials(const std::filesystem::path& root, const config::Config& settings) {
  return chooseCredentials(config::peekEnv(root), settings);
}

}  // namespace tavik::dev
