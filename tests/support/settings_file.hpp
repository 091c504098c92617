#pragma once
// .tavik/config.json as tests lay it out, built with nlohmann::json (never with
// the tool's own settings code), members in the order the tool writes them:
// schemaVersion, nimbase (dev, prod), dev (origin, entry), targets,
// packageManager.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavik::test {

namespace fs = std::filesystem;

// One production environment; its "auth" member holds the non-empty ones of
// username and password, and is left out when both are empty.
struct ProdSettings {
  struct Auth {
    std::string username;
    std::string password;  // non-empty: stored in the file, as an earlier release did
  };
  std::string name;
  std::string domain;
  Auth auth;
};

// Every field defaults to the usual project: a development domain with a
// user, no production environment, the React/TypeScript entries, desktop
// only, npm.
struct SettingsFile {
  std::optional<int> schemaVersion = 1;  // nullopt: left out (an earlier release's file)
  std::string devDomain = "dev.example.com";
  std::string devUsername = "taro";              // empty, with an empty password: no "auth" member
  std::string devPassword;                       // non-empty: stored in the file, as an earlier release did
  std::vector<ProdSettings> prod;                // empty: no "prod" member
  std::string mainEntry = "/src/main/main.tsx";  // empty, with configEntry: no "dev" section
  std::string configEntry = "/src/config/main.tsx";  //
  std::optional<bool> desktop = true;                // nullopt: left out
  std::optional<bool> mobile = false;                // nullopt: left out
  std::string packageManager = "npm";                // empty: left out
};

nlohmann::ordered_json settingsJson(const SettingsFile& settings = {});
// The file's text, indented by two spaces, without a final line end.
std::string settingsText(const SettingsFile& settings = {});
// Writes it to `projectDir`/.tavik/config.json (folders created). Aborts the
// test on failure (ASSERT-style: check HasFatalFailure()).
void writeSettings(const fs::path& projectDir, const SettingsFile& settings = {});

}  // namespace tavik::test
