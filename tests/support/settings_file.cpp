/*
 * settingsJson adds each optional part only when its fields ask for it; ordered_json keeps
 * insertion order, so the text lists members in the order they are added here. settingsText dumps
 * that document, and writeSettings stores it in the project.
 */
#include "support/settings_file.hpp"

#include <gtest/gtest.h>

#include "sys/files/files.hpp"

namespace tavik::test {

namespace {

using json = nlohmann::ordered_json;

json auth(const std::string& username, const std::string& password) {
  json a = json::object();
  // Empty strings are left out, so an auth with only a password has no username member.
  if (!username.empty()) a["username"] = username;
  if (!password.empty()) a["password"] = password;
  return a;
}

}  // namespace

nlohmann::ordered_json settingsJson(const SettingsFile& s) {
  json document = json::object();
  if (s.schemaVersion) document["schemaVersion"] = *s.schemaVersion;
  json dev = {{"domain", s.devDomain}};
  if (!s.devUsername.empty() || !s.devPassword.empty()) dev["auth"] = auth(s.devUsername, s.devPassword);
  document["nimbase"]["dev"] = dev;
  if (!s.prod.empty()) {
    json prod = json::array();
    for (const auto& p : s.prod) {
      json entry = {{"name", p.name}, {"domain", p.domain}};
      if (!p.auth.username.empty() || !p.auth.password.empty()) {
        entry["auth"] = auth(p.auth.username, p.auth.password);
      }
      prod.push_back(entry);
    }
    document["nimbase"]["prod"] = prod;
  }
  if (!s.mainEntry.empty() || !s.configEntry.empty()) {
    // The origin is fixed; one entry may be empty as long as the other is not.
    document["dev"] = {{"origin", "https://localhost:3000"},
                       {"entry", {{"main", s.mainEntry}, {"config", s.configEntry}}}};
  }
  if (s.desktop || s.mobile) {
    json targets = json::object();
    if (s.desktop) targets["desktop"] = *s.desktop;
    if (s.mobile) targets["mobile"] = *s.mobile;
    document["targets"] = targets;
  }
  if (!s.packageManager.empty()) document["packageManager"] = s.packageManager;
  return document;
}

std::string settingsText(const SettingsFile& settings) { return settingsJson(settings).dump(2); }

void writeSettings(const fs::path& projectDir, const SettingsFile& settings) {
  // ASSERT_TRUE returns from this void function on failure, so the file is not written when the
  // folder could not be made.
  ASSERT_TRUE(sys::makeDirs(projectDir / ".tavik"));
  ASSERT_TRUE(sys::writeFileAtomic(projectDir / ".tavik" / "config.json", settingsText(settings)));
}

}  // namespace tavik::test
