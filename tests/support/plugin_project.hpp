#pragma once
// A plug-in project laid out as `tavik init` leaves it, built from the
// library: the installed scaffold of a framework/language (node_modules
// hard-linked from the shared install), the Vite configuration, fresh signing
// keys, the development loader with both plug-in IDs, and .tavik/config.json
// written by hand, so that production passwords sit in the file as an earlier
// release stored them and no test ever reaches a credential store.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/child_environment.hpp"
#include "support/fake_node_tools.hpp"
#include "support/platform_standin.hpp"
#include "support/pty_session.hpp"
#include "support/settings_file.hpp"
#include "support/tavik_runner.hpp"

namespace tavik::test {

struct PluginProjectOptions {
  std::string framework = "react";
  std::string language = "typescript";
  bool desktop = true;
  bool mobile = true;
  // Stored in order; a non-empty password is written in the file.
  std::vector<ProdSettings> prod;
};

struct PluginProject {
  fs::path dir;
  std::string devId;   // pluginIds.dev of loader.meta.json
  std::string prodId;  // pluginIds.prod
};

// Lays out the project in `dir` (created when missing). Aborts the test on
// failure (ASSERT-style: check HasFatalFailure()).
PluginProject makePluginProject(const fs::path& dir, const PluginProjectOptions& options = {});

// Rewrites .tavik/config.json with these production environments.
void writeProjectConfig(const fs::path& dir, const PluginProjectOptions& options);

// Uploads and imports a package into the stand-in as its user a:b through the
// REST client; returns the stand-in's record of the installed plug-in
// (pluginId, version, manifest, files), or null with a test failure when the
// stand-in refused it.
nlohmann::json installPackage(const Standin& standin, const fs::path& package);

// A test around one such project: its temporary folders, the project, and the
// environment tavik runs with there (set up by the test).
class PluginProjectTest : public ::testing::Test {
 protected:
  RunResult tavik(const std::vector<std::string>& args) const { return test::tavik(project.dir, env, args); }
  std::unique_ptr<PtySession> tavikOnTerminal(const std::vector<std::string>& args) const {
    return test::tavikOnTerminal(project.dir, env, args);
  }

  TempDir tmp;
  TempDir runtime;  // the empty runtime folder of isolatedEnvironment
  PluginProject project;
  ChildEnvironment env;
};

}  // namespace tavik::test
