// `tavik.exe dev --no-browser` on a terminal under wine against the Linux
// platform stand-in: the loader is deployed, a save of the settings page
// redeploys it once, and Ctrl+C ends the dev server (the job is cancelled),
// makes the pre-build and leaves no process behind, neither in wine's
// process list nor in Linux's.
//
// The dev server is the stand-in npx.cmd run by the Windows node.exe: the
// real Vite cannot start under wine 8 (see node_project_test.cpp).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "generator/cert.hpp"
#include "support/dev_support.hpp"
#include "support/platform_standin.hpp"
#include "support/plugin_project.hpp"
#include "support/pty_session.hpp"
#include "wine/wine_support.hpp"

namespace tavik::test::wine {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

// The programs the command starts (cmd.exe for npx.cmd, node.exe) and the
// tool itself, as wine lists them.
std::vector<std::string> devProcesses() {
  std::vector<std::string> found;
  for (const std::string& name : windowsProcesses()) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (lower == "tavik.exe" || lower == "node.exe" || lower == "cmd.exe") found.push_back(name);
  }
  return found;
}

TEST(WineDev, LoaderDeployedSettingsPageRedeployedOnceAndCtrlCLeavesNothing) {
  if (!standinAvailable()) GTEST_SKIP() << "platform-standin not built";
  ensurePrefix();
  // Other wine tests may run node.exe or cmd.exe in the shared prefix: only
  // what this run adds counts.
  const std::vector<std::string> before = devProcesses();

  TempDir tmp;
  TempDir home;
  Standin standin;
  const PluginProject project = makePluginProject(tmp.path / "p");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(generator::generateCerts(project.dir));
  setDevSettings(project.dir, standin.domain(), "a", "b");

  PtyOptions options;
  options.dir = project.dir.string();
  options.env = wineEnvironment(home.path);
  for (const auto& [name, value] : windowsNodeEnvironment()) options.env[name] = value;
  options.env["WINEPATH"] = windowsPath(standinNpx()) + ";" + options.env["WINEPATH"];
  options.env["FAKE_VITE_LOG"] = windowsPath(tmp.path / "vite.log");
  options.env["SSL_CERT_FILE"] = windowsPath(standin.caFile);
  options.env["NO_COLOR"] = "1";
  options.env["TERM"] = "xterm-256color";
  options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "SSL_CERT_DIR"};
  options.rows = 40;
  options.cols = 200;
  PtySession s(wineProgram().string(), {windowsTavik().string(), "dev", "--no-browser"}, options);

  const fs::path html = project.dir / "src/config/index.html";
  ASSERT_TRUE(
      waitForOutput(s, {"config.html を監視中: " + windowsPath(html), "stand-in dev server ready"}, 120s))
      << screenText(s);
  // The loader, deployed before the dev server started.
  json installed = standin.getJson("/standin/plugins.json")["plugins"];
  ASSERT_EQ(installed.size(), 1U) << installed.dump(2);
  EXPECT_EQ(installed[0]["pluginId"], project.devId);
  EXPECT_NE(readText(tmp.path / "vite.log")
                .find("vite --config " + windowsPath(project.dir / ".tavik/vite.config.ts")),
            std::string::npos);

  // One save (written beside and renamed into place, as editors do): one
  // redeploy.
  const std::string page = "<div id=\"config-root\">新しい設定</div>\n";
  replaceFile(html, page);
  ASSERT_TRUE(s.expect("再デプロイ完了。自動リロードします。", 60s)) << screenText(s);
  std::this_thread::sleep_for(3s);
  s.pump(100ms);
  EXPECT_EQ(count(screenText(s), "config.html が変更されました"), 1) << screenText(s);
  EXPECT_EQ(standin.get("/n/plugins/" + project.devId + "/config.html"), page);

  // Ctrl+C typed at the console: the dev server's job is cancelled and the
  // pre-build made and deployed.
  s.send(PtySession::kCtrlC);
  ASSERT_EQ(s.wait(120s), 0) << screenText(s);
  const std::string out = screenText(s);
  EXPECT_NE(out.find("✓ プレビルドをデプロイしました"), std::string::npos) << out;
  EXPECT_NE(readText(tmp.path / "vite.log").find("main vite build --config"), std::string::npos);

  // Nothing left: no process of the project on Linux (wine's processes show
  // their Windows command lines there), nothing added in wine's list.
  EXPECT_TRUE(waitFor([&] { return processesMentioning(windowsPath(project.dir)).empty(); }, 10s))
      << processesMentioning(windowsPath(project.dir)).size();
  EXPECT_TRUE(processesMentioning(windowsPath(standinNpx())).empty());
  std::vector<std::string> after = devProcesses();
  EXPECT_LE(after.size(), before.size()) << testing::PrintToString(after);
}

}  // namespace
}  // namespace tavik::test::wine
