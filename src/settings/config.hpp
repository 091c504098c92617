#pragma once
// The project settings kept in .tavik/config.json: the platform environments,
// the dev-server origin and entry sources, the target screens and the package
// manager. Passwords are held in memory only; in the file each environment
// keeps its user name, and the password lives in the credential store.

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "project/package_manager.hpp"
#include "project/targets.hpp"
#include "settings/env.hpp"
#include "sys/error.hpp"

namespace tavik::settings {

namespace fs = std::filesystem;

// The schema version of every file this release writes.
inline constexpr int64_t kCurrentSchemaVersion = 1;

struct AuthConfig {
  std::string username;  // "username", written when not empty
  std::string password;  // "password", never written; read from old files
  // The password came from .env or the environment, or the user has been
  // offered to keep it there: Save neither remembers nor writes it (not part
  // of the file).
  bool passwordFromEnvironment = false;

  bool operator==(const AuthConfig&) const = default;
};

struct DevEnvConfig {
  std::string domain;  // "domain": platform host name without scheme
  AuthConfig auth;     // "auth"

  bool operator==(const DevEnvConfig&) const = default;
};

struct ProdEnvConfig {
  std::string name;    // "name": the label the user gave the environment
  std::string domain;  // "domain"
  AuthConfig auth;     // "auth"

  bool operator==(const ProdEnvConfig&) const = default;
};

struct NimbaseConfig {
  DevEnvConfig dev;                 // "dev"
  std::vector<ProdEnvConfig> prod;  // "prod", written when not empty

  bool operator==(const NimbaseConfig&) const = default;
};

struct EntryConfig {
  std::string main;    // "main": entry of the desktop/mobile scripts
  std::string config;  // "config": entry of the settings page

  bool operator==(const EntryConfig&) const = default;
};

struct DevConfig {
  std::string origin;  // "origin": the dev server's origin
  EntryConfig entry;   // "entry"
  // "hmr", written when true: `tavik dev` runs with hot module replacement
  // as if given --hmr.
  bool hmr = false;

  bool operator==(const DevConfig&) const = default;
};

struct Config {
  int64_t schemaVersion = 0;   // "schemaVersion", written when not 0
  NimbaseConfig nimbase;       // "nimbase"
  DevConfig dev;               // "dev"
  project::Targets targets;    // "targets"; a file without it: desktop only
  std::string packageManager;  // "packageManager", written when not empty

  bool operator==(const Config&) const = default;
};

// Reads <root>/.tavik/config.json, decodes it and completes every empty
// password whose user name is set from the credential store.
sys::Result<Config> load(const fs::path& root);
// What a command that needs the settings reports when loading them failed:
// for a file that is not there, that it is missing and init makes it; for one
// that is there, that it cannot be read, with the cause.
sys::Error loadFailure(sys::Error cause);
// The same for the project at `root`: a missing file in a project that has
// its manifest (a clone whose settings were never committed) is named, with
// the commands that make it again; init is never offered there.
sys::Error loadFailure(sys::Error cause, const fs::path& root);
// Load without asking the credential store: passwords only as the file holds
// them. For readers that need no password.
sys::Result<Config> loadWithoutCredentials(const fs::path& root);

// What Save has to tell the user besides a failure.
struct SaveOutcome {
  // A warning to show, empty when there is none: no credential store could
  // be reached, so the passwords were not remembered.
  std::string warning;
  // With the warning: the .env variables, with their values, that would give
  // each password not remembered back to the commands.
  DotenvVariables unsaved;
};

// Hands every password with its user name to the credential store (except
// passwords taken from the environment or already offered for .env), then
// replaces <root>/.tavik/config.json atomically (folder 0755, file 0644).
// When no credential store can be reached, the outcome carries a warning and
// the file is still written; any other store failure leaves the file
// untouched.
sys::Result<SaveOutcome> save(const Config& config, const fs::path& root);

// The file text of a record: members in field order, two-space layout, no
// final line break, never a "password" member.
std::string encodeConfig(const Config& config);

// (domain, user name, password) of passwords that an earlier release wrote
// into the settings file.
using KeptPasswords = std::set<std::tuple<std::string, std::string, std::string>>;
// encodeConfig, except that a password listed in `kept` is written as the
// "password" member of its environment. Used for a password the file held
// and the credential store has not taken, so that it is not lost.
std::string encodeConfigKeeping(const Config& config, const KeptPasswords& kept);

// Decodes a file text. Member names match without regard to letter case,
// unknown members are ignored, null leaves a field as it is, and a member of
// the wrong JSON type fails the whole read. Passwords are not completed.
sys::Result<Config> decodeConfig(std::string_view text);

// True when the file predates schema versions (schemaVersion 0 or less).
bool needsMigration(const Config& config);

// The package manager of the first lock file of the table found in the root
// (pnpm-lock.yaml, yarn.lock, bun.lockb; anything whose status can be read
// counts); npm when there is none.
project::PackageManager detectPackageManager(const fs::path& root);
// The program name: the record's PackageManager when set (any text), else
// the name of detectPackageManager(root).
std::string getPackageManager(const Config& config, const fs::path& root);

}  // namespace tavik::settings
