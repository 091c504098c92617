/*
 * Finds the passwords the settings file still holds and moves each one out. passwordsOf lists
 * them, development first. movePasswordsOutOfSettings tries the credential store for each, then
 * the dotenv file through addToDotenv. The ones neither took are collected into a set that
 * encodeConfigKeeping keeps in the rewritten settings file.
 */
#include "settings/settings_passwords.hpp"

#include <string>
#include <utility>
#include <vector>

#include "project/paths.hpp"
#include "settings/config.hpp"
#include "settings/credential_env.hpp"
#include "settings/credentials.hpp"
#include "settings/env.hpp"
#include "sys/files/files.hpp"
#include "sys/try.hpp"

namespace tavik::settings {
namespace {

std::vector<PasswordInSettings> passwordsOf(const Config& settings) {
  std::vector<PasswordInSettings> found;
  const AuthConfig& dev = settings.nimbase.dev.auth;
  // Only non-empty passwords are listed, and the development entry has an empty environment name.
  if (!dev.password.empty()) {
    found.push_back({true, "", settings.nimbase.dev.domain, dev.username, dev.password});
  }
  for (const auto& prod : settings.nimbase.prod) {
    if (prod.auth.password.empty()) continue;
    found.push_back({false, prod.name, prod.domain, prod.auth.username, prod.auth.password});
  }
  return found;
}

DotenvVariables dotenvVariables(const PasswordInSettings& p) {
  const AuthConfig auth{p.username, p.password};
  return p.development ? devPasswordVariables(auth) : prodPasswordVariables(p.environment, auth);
}

}  // namespace

std::vector<PasswordInSettings> passwordsInSettingsFile(const fs::path& root) {
  auto settings = loadWithoutCredentials(root);
  if (!settings) return {};
  return passwordsOf(*settings);
}

sys::Result<std::vector<MovedPassword>> movePasswordsOutOfSettings(const fs::path& root) {
  TAVIK_TRY_ASSIGN(Config settings, loadWithoutCredentials(root));
  std::vector<MovedPassword> moved;
  KeptPasswords kept;
  // Once the store reports itself unreachable, later passwords skip it and go straight to the
  // dotenv file.
  bool storeReachable = true;
  for (auto& password : passwordsOf(settings)) {
    MovedPassword m;
    m.from = std::move(password);
    const PasswordInSettings& p = m.from;
    // A password without a user name is never offered to the store and goes to the dotenv file.
    if (storeReachable && !p.username.empty()) {
      auto stored = rememberCredentials(p.domain, p.username, p.password);
      if (stored) {
        m.to = PasswordPlace::kCredentialStore;
        moved.push_back(std::move(m));
        continue;
      }
      if (stored.error().is(sys::ErrorKind::kCredentialStoreUnavailable)) storeReachable = false;
    }
    const auto variables = dotenvVariables(p);
    if (auto written = addToDotenv(root, variables); written) {
      m.to = PasswordPlace::kDotenv;
      // The last of the variables is recorded as the one that holds the password.
      m.variable = variables.back().first;
      m.file = std::string(*written);
    } else {
      m.to = PasswordPlace::kSettingsFile;
      m.cause = written.error().text();
      // The error text explains why it stayed, and the entry joins the set that stays in the
      // settings file.
      kept.insert({p.domain, p.username, p.password});
    }
    moved.push_back(std::move(m));
  }
  // With no passwords found, the settings file is left untouched.
  if (moved.empty()) return moved;
  TAVIK_TRY(sys::writeFileAtomic(root / project::kConfigFile, encodeConfigKeeping(settings, kept), 0644));
  return moved;
}

}  // namespace tavik::settings
