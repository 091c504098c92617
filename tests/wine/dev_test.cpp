// `tavik.exe dev --no-browser` on a terminal under wine against the Linux
// platform stand-in: the loader is deployed, a save of the settings page
// redeploys it once, and Ctrl+C (typed, or SIGINT to the wine process) ends
// the dev server (the job is cancelled), makes the pre-build and leaves no
// process behind, neither in wine's process list nor in Linux's.
//
// The dev server is the stand-in npx.cmd run by the Windows node.exe: the
// real Vite cannot start under wine 8 (see node_project_test.cpp).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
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

// The command's processes in wine's list (the tool, cmd.exe for npx.cmd,
// node.exe) that are not in `before`. Wine's services that start meanwhile
// do not count; an id used again by another image does.
std::vector<WindowsProcess> addedSince(const std::vector<WindowsProcess>& before) {
  std::vector<WindowsProcess> added;
  for (const WindowsProcess& p : windowsProcesses()) {
    if (p.image != "tavik.exe" && p.image != "cmd.exe" && p.image != "node.exe") continue;
    if (std::none_of(before.begin(), before.end(),
                     [&](const WindowsProcess& b) { return b.id == p.id && b.image == p.image; })) {
      added.push_back(p);
    }
  }
  return added;
}

bool hasImage(const std::vector<WindowsProcess>& list, const std::string& image) {
  return std::any_of(list.begin(), list.end(), [&](const WindowsProcess& p) { return p.image == image; });
}

std::string describe(const std::vector<WindowsProcess>& list) {
  std::string text;
  for (const WindowsProcess& p : list) text += p.id + " " + p.image + "\n";
  return text;
}

// wine's console writes each character between escape sequences (cursor
// hidden, shown): texts are looked for in the screen's text, not in the
// output as written.
bool waitForScreen(PtySession& s, const std::vector<std::string>& texts, std::chrono::milliseconds timeout) {
  return waitFor(
      [&] {
        s.pump(200ms);
        const std::string screen = screenText(s);
        return std::all_of(texts.begin(), texts.end(),
                           [&](const std::string& t) { return screen.find(t) != std::string::npos; });
      },
      timeout);
}

// The stand-in npx's log, with the Windows separators of paths made
// alike: the tool joins its relative paths with '/', which Windows takes as
// well.
std::string runsLogged(const fs::path& log) {
  std::string text = readText(log);
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

// The plug-in imports the stand-in answered.
int imports(const Standin& standin) {
  int n = 0;
  const json requests = standin.getJson("/standin/requests.json");
  for (const auto& r : requests["requests"]) {
    n += r["path"] == "/n/api/dev/plugin/import.json" ? 1 : 0;
  }
  return n;
}

// How the dev server is ended.
struct Stop {
  const char* name;
  std::function<void(PtySession&)> send;
};

void devRun(const Stop& stop) {
  TempDir tmp;
  // The tool and the stand-in npx run from this test's folder, so that every
  // process of this run names it in its command line (other wine tests may
  // run at the same time in the shared prefix).
  const fs::path tool = tmp.path / "tavik.exe";
  fs::copy_file(windowsTavik(), tool);
  fs::copy(standinNpx(), tmp.path / "npx");
  const std::vector<WindowsProcess> before = windowsProcesses();

  TempDir home;
  Standin standin;
  const PluginProject project = makePluginProject(tmp.path / "p");
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  ASSERT_TRUE(generator::generateCerts(project.dir));
  setDevSettings(project.dir, standin.domain(), "a", "b");

  PtyOptions options;
  options.dir = project.dir.string();
  options.env = wineEnvironment(home.path);
  for (const auto& [name, value] : windowsNodeEnvironment()) options.env[name] = value;
  options.env["WINEPATH"] = windowsPath(tmp.path / "npx") + ";" + options.env["WINEPATH"];
  options.env["FAKE_VITE_LOG"] = windowsPath(tmp.path / "vite.log");
  options.env["SSL_CERT_FILE"] = windowsPath(standin.caFile);
  options.env["NO_COLOR"] = "1";
  options.env["TERM"] = "xterm-256color";
  options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "SSL_CERT_DIR"};
  options.rows = 40;
  options.cols = 200;
  PtySession s(wineProgram().string(), {tool.string(), "dev", "--no-browser"}, options);

  // The watched page is named in its Windows form, and the Japanese text
  // arrives whole (the console's output is written a line at a time).
  const fs::path html = project.dir / "src/config/index.html";
  ASSERT_TRUE(
      waitForScreen(s, {"config.html を監視中: " + windowsPath(html), "stand-in dev server ready"}, 120s))
      << screenText(s);
  // The loader, deployed before the dev server started.
  json installed = standin.getJson("/standin/plugins.json")["plugins"];
  ASSERT_EQ(installed.size(), 1U) << installed.dump(2);
  EXPECT_EQ(installed[0]["pluginId"], project.devId);
  EXPECT_EQ(imports(standin), 1);
  const std::string config = windowsPath(project.dir / ".tavik/vite.config.ts");
  EXPECT_NE(runsLogged(tmp.path / "vite.log").find("vite --config " + config), std::string::npos)
      << runsLogged(tmp.path / "vite.log");

  // One save (written beside and renamed into place, as editors do): one
  // redeploy.
  const std::string page = "<div id=\"config-root\">新しい設定</div>\n";
  replaceFile(html, page);
  EXPECT_TRUE(waitFor([&] { return imports(standin) >= 2; }, 60s)) << screenText(s);
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(imports(standin), 2) << standin.get("/standin/requests.json");
  EXPECT_EQ(standin.get("/n/plugins/" + project.devId + "/config.html"), page);

  // The run's processes in wine's list: the tool, cmd.exe for npx.cmd, and
  // node.exe.
  const std::vector<WindowsProcess> ours = addedSince(before);
  EXPECT_TRUE(hasImage(ours, "tavik.exe") && hasImage(ours, "cmd.exe") && hasImage(ours, "node.exe"))
      << describe(ours);

  // Ended: the dev server's job is cancelled, and the pre-build is made and
  // deployed.
  stop.send(s);
  ASSERT_EQ(s.wait(120s), 0) << screenText(s);
  EXPECT_TRUE(fs::exists(project.dir / "dist/Sample-pre-v1.0.0.zip")) << screenText(s);
  EXPECT_NE(runsLogged(tmp.path / "vite.log").find("main vite build --config " + config), std::string::npos)
      << runsLogged(tmp.path / "vite.log");
  EXPECT_EQ(imports(standin), 3) << screenText(s);

  // Nothing left: no process of this run on Linux (wine's processes show
  // their Windows command lines there) and none of it in wine's list.
  EXPECT_TRUE(waitFor([&] { return processesMentioning(windowsPath(tmp.path)).empty(); }, 10s))
      << processesMentioning(windowsPath(tmp.path)).size();
  std::vector<WindowsProcess> left;
  for (const WindowsProcess& p : windowsProcesses()) {
    if (std::any_of(ours.begin(), ours.end(),
                    [&](const WindowsProcess& o) { return o.id == p.id && o.image == p.image; })) {
      left.push_back(p);
    }
  }
  EXPECT_TRUE(left.empty()) << describe(left);
}

TEST(WineDev, LoaderDeployedSettingsPageRedeployedOnceAndEndingLeavesNothing) {
  if (!standinAvailable()) GTEST_SKIP() << "platform-standin not built";
  ensurePrefix();
  // Ctrl+C typed at wine's console reaches the tool as the console's Ctrl+C
  // event; wine turns SIGINT sent to a Windows process into the same event.
  for (const Stop& stop : {Stop{"Ctrl+C typed", [](PtySession& s) { s.send(PtySession::kCtrlC); }},
                           Stop{"SIGINT", [](PtySession& s) { s.signal(SIGINT); }}}) {
    SCOPED_TRACE(stop.name);
    devRun(stop);
  }
}

}  // namespace
}  // namespace tavik::test::wine
