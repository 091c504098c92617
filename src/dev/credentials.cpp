#include "dev/credentials.hpp"

namespace tavik::dev {

Credentials chooseCredentials(const sys::Result<config::EnvConfig>& env, const config::Config& settings) {
  if (env && config::HasAuth(*env)) return Credentials{env->Username, env->Password};
  const config::AuthConfig& auth = settings.Nimbase.Dev.Auth;
  return Credentials{auth.Username, auth.Password};
}

Credentials resolveCredentials(const std::filesystem::path& root, const config::Config& settings) {
  return chooseCredentials(config::peekEnv(root), settings);
}

}  // namespace tavik::dev
