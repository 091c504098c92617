#pragma once
// Passwords that an earlier release wrote into .tavik/config.json, and moving
// them out of it: each into the credential store, else into the project's
// .env under its variable. None is ever dropped: one that fits nowhere stays
// in the file.

#include <filesystem>
#include <string>
#include <vector>

#include "sys/error.hpp"

namespace tavik::settings {

namespace fs = std::filesystem;

// One password found in the settings file.
struct PasswordInSettings {
  bool development = false;  // the development environment, else production
  std::string environment;   // the production environment's name
  std::string domain;
  std::string username;
  std::string password;
};

// The passwords the settings file holds, development first, then production
// in file order. None when the file cannot be read or decoded.
std::vector<PasswordInSettings> passwordsInSettingsFile(const fs::path& root);

enum class PasswordPlace { kCredentialStore, kDotenv, kSettingsFile };

struct MovedPassword {
  PasswordInSettings from;
  PasswordPlace to = PasswordPlace::kSettingsFile;
  std::string variable;  // kDotenv: the variable holding it
  std::string file;      // kDotenv: the file holding it (.env or .env.local)
  std::string cause;     // kSettingsFile: why .env could not take it
};

// Moves every password of the settings file: into the credential store,
// else into .env (the development password with its user name as
// TAVIK_USERNAME / TAVIK_PASSWORD, a production one as
// TAVIK_PROD_<NAME>_PASSWORD), else it stays. Then rewrites the settings file
// holding only the passwords that stayed. Fails only when the file cannot be
// read or written; what became of each password is in the result.
sys::Result<std::vector<MovedPassword>> movePasswordsOutOfSettings(const fs::path& root);

}  // namespace tavik::settings
