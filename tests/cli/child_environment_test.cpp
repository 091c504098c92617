// The environment the tavik binary gets in the tests: nothing of the
// developer's shell unless a test passes it or opts out of the isolation.
// `tavik init` shows what it sees itself (a user name from TAVIK_USERNAME and
// a domain suffix from TAVIK_DEFAULT_DOMAIN_SUFFIX land in its settings) and
// what it hands its children (the stand-in npm it runs lists its
// environment).

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "support/init_fixture.hpp"
#include "support/scoped_env.hpp"
#include "support/tavik_runner.hpp"
#include "sys/files/files.hpp"

namespace tavik::test {
namespace {

// The variables of an `env` listing.
std::map<std::string, std::string> parseEnvironment(const std::string& listing) {
  std::map<std::string, std::string> env;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    auto eq = line.find('=');
    if (eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return env;
}

TEST(TavikRunner, TheToolGetsTheDevelopersEnvironmentOnlyWhenTheTestOptsOut) {
  TempDir programs;
  const fs::path listing = programs.path / "environment";
  ASSERT_TRUE(sys::makeDirs(programs.path / "bin"));
  ASSERT_TRUE(
      sys::writeFileAtomic(programs.path / "bin/npm", "#!/bin/sh\nenv > '" + listing.string() + "'\n", 0755));
  // The developer's shell: credentials and settings of the tool, a home, a CA
  // bundle, npm settings, a credential store, a proxy.
  const std::map<std::string, std::string> developers = {
      {"TAVIK_USERNAME", "developer-user"},
      {"TAVIK_PASSWORD", "developer-secret"},
      {"TAVIK_DEFAULT_DOMAIN_SUFFIX", "developer.example"},
      {"HOME", "/nonexistent/developer-home"},
      {"XDG_CONFIG_HOME", "/nonexistent/developer-home/.config"},
      {"SSL_CERT_FILE", "/nonexistent/developer-ca.pem"},
      {"npm_config_registry", "http://registry.developer.invalid/"},
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"},
      {"https_proxy", "http://proxy.developer.invalid:3128"},
  };
  // Seen only by the children (the tool keeps credential variables from them).
  const char* const kChildVisible[] = {
      "HOME",       "XDG_CONFIG_HOME", "SSL_CERT_FILE", "npm_config_registry", "DBUS_SESSION_BUS_ADDRESS",
      "https_proxy"};
  ScopedEnv shell;
  for (const auto& [name, value] : developers) shell.set(name, value);
  // What the test passes reaches the tool either way: the stand-in npm is
  // found first.
  const std::map<std::string, std::string> passed = {
      {"PATH", (programs.path / "bin").string() + ":" + std::getenv("PATH")},
      {"NO_COLOR", "1"},
  };

  struct Case {
    const char* name;
    bool inherit;
    std::vector<std::string> flags;  // beyond the answers
    std::string domain;              // in the settings; empty: the run fails for want of a user name
    std::string username;            // in the settings
  };
  for (const Case& c : {Case{"isolated, no user name given", false, {}, "", ""},
                        Case{"isolated",
                             false,
                             {"--username", "flag-user", "--password", "flag-pass"},
                             "acme.nimbase.example",
                             "flag-user"},
                        Case{"opted out", true, {}, "acme.developer.example", "developer-user"}}) {
    SCOPED_TRACE(c.name);
    TempDir project;
    fs::remove(listing);
    auto r = runTavik(std::vector<std::string>{"init", "sample", "--no-create-dir", "--desktop",
                                               "--package-manager", "npm"} +
                          answerFlags() + c.flags,
                      {.dir = project.path, .env = passed, .inheritEnvironment = c.inherit});
    if (c.domain.empty()) {
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(r.err.starts_with("Error: 対話形式の質問には端末が必要です")) << r.err;
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto settings = nlohmann::json::parse(project.read(".tavik/config.json"));
    EXPECT_EQ(settings["nimbase"]["dev"]["domain"], c.domain) << settings.dump(2);
    EXPECT_EQ(settings["nimbase"]["dev"]["auth"]["username"], c.username) << settings.dump(2);

    ASSERT_TRUE(fs::exists(listing)) << r.out << r.err;
    auto env = parseEnvironment(readText(listing));
    for (const auto& [name, value] : passed) EXPECT_EQ(env[name], value) << name;
    if (c.inherit) {
      for (const char* name : kChildVisible) EXPECT_EQ(env[name], developers.at(name)) << name;
      continue;
    }
    for (const char* name : kChildVisible) {
      if (std::string(name) == "HOME" || std::string(name) == "XDG_CONFIG_HOME") continue;
      EXPECT_EQ(env.count(name), 0U) << name << "=" << env[name];
    }
    // A private home in the temporary folder, the XDG folders inside it.
    const fs::path home = env["HOME"];
    EXPECT_EQ(home.parent_path(), fs::canonical(fs::temp_directory_path())) << home;
    for (const char* folder : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
      EXPECT_TRUE(env[folder].starts_with(home.string() + "/")) << folder << "=" << env[folder];
    }
    EXPECT_EQ(env["LANG"], "C.UTF-8");
    EXPECT_FALSE(fs::exists(home)) << "the private home outlives its run";
  }
}

}  // namespace
}  // namespace tavik::test
