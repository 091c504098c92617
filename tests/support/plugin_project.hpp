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

#include "settings/config.hpp"
#include "support/child_environment.hpp"
#include "support/platform_standin.hpp"
#include "support/pty_session.hpp"
#include "support/tavik_runner.hpp"

namespace tavik::test {

struct PluginProjectOptions {
  std::string framework = "react";
  std::string language = "typescript";
  bool desktop = true;
  bool mobile = true;
  // Stored in order; a non-empty Auth.password is written as a "password" member.
  std::vector<settings::ProdEnvConfig> prod;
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

// Writes an `npx` into `binDir` that stands in for `npx vite build`: it
// appends "<VITE_BUILD_ENTRY> <arguments>" to $FAKE_VITE_LOG, fails with some
// output when $FAKE_VITE_FAIL names the entry, and otherwise writes
// <entry>.js (and <entry>.css when $FAKE_VITE_CSS is set) into dist, or into
// the folder of an `--outDir` argument, after a copy of the folder
// $FAKE_VITE_PUBLIC when set (as Vite copies a public folder).
// With $FAKE_VITE_AWAIT_CONFIG the main run first waits up to that many
// seconds until the config run has started (and fails when it has not), and
// after that for the config run's end; then it empties its folder, as Vite
// does for the main entry, before it writes; with
// $FAKE_VITE_CONFIG_SLEEP the config run first writes its process ID to
// "$FAKE_VITE_LOG.config-pid" and then sleeps that many seconds instead of
// writing anything; an argument equal to $FAKE_VITE_UNKNOWN_OPTION fails the
// run as Vite fails on an option it does not know.
void writeFakeNpx(const fs::path& binDir);
// The environment entries that put it first on the search path.
void useFakeNpx(ChildEnvironment& env, const fs::path& binDir, const fs::path& log);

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
