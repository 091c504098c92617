// `tavik dev --hmr` with the real Vite dev server against the platform
// stand-in, in headless Chromium: the record page runs the dev server's
// modules although its show event fired before they arrived; a saved
// component is swapped in place with its state kept and no new page load;
// a change no module accepts (the entry, a vanilla project) reloads the page
// once.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ostream>
#include <thread>

#include "generator/cert.hpp"
#include "support/dev_support.hpp"
#include "support/live_browser.hpp"
#include "support/plugin_project.hpp"
#include "support/private_network.hpp"
#include "support/pty_session.hpp"

namespace tavik::test {
namespace {

using namespace std::chrono_literals;

// A component with a counter, per framework: "Version one" is the text the
// tests edit, the button counts its clicks.
struct CounterApp {
  std::string framework;
  std::string file;   // under src/main
  std::string entry;  // under src/main
  std::string source;
  // A module beside the component, when the count lives there.
  std::string stateFile;
  std::string stateSource;
};

// How GoogleTest names a case in messages and in CTest.
void PrintTo(const CounterApp& app, std::ostream* os) { *os << app.framework; }

const CounterApp kCounterApps[] = {
    {"react", "App.tsx", "main.tsx",
     "import { useState } from 'react';\n\n"
     "export default function App() {\n"
     "  const [count, setCount] = useState(0);\n"
     "  return (\n"
     "    <div className=\"tavik-main-root\">\n"
     "      <h1>Version one</h1>\n"
     "      <button onClick={() => setCount(count + 1)}>count: {count}</button>\n"
     "    </div>\n"
     "  );\n"
     "}\n"},
    {"vue", "App.vue", "main.ts",
     "<script setup lang=\"ts\">\n"
     "import { ref } from 'vue';\n\n"
     "const count = ref(0);\n"
     "</script>\n\n"
     "<template>\n"
     "  <div class=\"tavik-main-root\">\n"
     "    <h1>Version one</h1>\n"
     "    <button @click=\"count++\">count: {{ count }}</button>\n"
     "  </div>\n"
     "</template>\n"},
    // Svelte 5 makes an edited component anew, so its own $state starts
    // over; state kept in a module of its own stays.
    {"svelte", "App.svelte", "main.ts",
     "<script lang=\"ts\">\n"
     "  import { counter } from './counter.svelte';\n"
     "</script>\n\n"
     "<div class=\"tavik-main-root\">\n"
     "  <h1>Version one</h1>\n"
     "  <button onclick={() => counter.count++}>count: {counter.count}</button>\n"
     "</div>\n",
     "counter.svelte.ts", "export const counter = $state({ count: 0 });\n"},
};

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

class DevHmrTest : public ::testing::Test {
 protected:
  void setUpProject(const std::string& framework) {
    if (!standinAvailable()) GTEST_SKIP() << "platform-standin not built";
    standin = std::make_unique<Standin>();
    project = makePluginProject(tmp.path / "p", {.framework = framework, .language = "typescript"});
    ASSERT_FALSE(HasFatalFailure());
    env = devEnvironment(runtime.path, standin->caFile, tmp.path / "bin", tmp.path);
    env.unset.push_back("FAKE_VITE_LOG");
    ASSERT_TRUE(generator::generateCerts(project.dir));
    setDevSettings(project.dir, standin->domain(), "", "");
    writeText(project.dir / ".env", "TAVIK_USERNAME=a\nTAVIK_PASSWORD=b\n");
  }
  void TearDown() override {
    // A test that stopped early leaves its session to end here.
    browser.reset();
    if (dev && !stopped) {
      dev->signal(SIGTERM);
      dev->wait(std::chrono::seconds(120));
    }
    dev.reset();
    if (!project.dir.empty()) {
      EXPECT_TRUE(waitFor([&] { return processesMentioning(project.dir.string()).empty(); }, 3s))
          << "left behind: " << ::testing::PrintToString(processesMentioning(project.dir.string()));
      EXPECT_TRUE(nothingListensOn(3000));
    }
  }
  // `tavik dev --hmr` on a terminal, once its dev server is ready; the
  // browser trusts the stand-in and the dev server.
  void startDev() {
    PtyOptions o = ptyOptions(project.dir, env);
    o.rows = 40;
    o.cols = 120;
    dev = std::make_unique<PtySession>(TAVIK_BINARY, std::vector<std::string>{"dev", "--hmr", "--no-browser"},
                                       o);
    ASSERT_TRUE(waitForOutput(*dev, {"config.html を監視中", "ready in"}, 90s)) << screenText(*dev);
    browser = std::make_unique<LiveBrowser>(std::vector<std::string>{
        spkiOfServer(standin->port), spkiOfCertFile(project.dir / ".tavik/certs/localhost.pem")});
    ASSERT_TRUE(browser->started());
  }
  void stopDev() {
    stopped = true;
    dev->signal(SIGTERM);
    EXPECT_EQ(dev->wait(180s), 0) << screenText(*dev);
  }
  std::string pageState() {
    return browser->lastText + "\n" + browser->eval("JSON.stringify(window.nimbaseStandin)") + "\n" +
           browser->eval("document.getElementById('nimbase-header-space').innerHTML") + "\n" +
           screenText(*dev);
  }
  // Waits until the page has had `n` load events, then a little longer to
  // see that no other follows.
  void expectLoads(int n) {
    EXPECT_TRUE(waitFor([&] { return browser->loads() >= n; }, 30s)) << browser->loads() << pageState();
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(browser->loads(), n) << pageState();
  }

  PrivateNetwork network;  // first: the stand-in and every child live on its loopback
  TempDir tmp;
  TempDir runtime;
  std::unique_ptr<Standin> standin;
  PluginProject project;
  ChildEnvironment env;
  std::unique_ptr<PtySession> dev;
  std::unique_ptr<LiveBrowser> browser;
  bool stopped = false;
};

class DevHmr : public DevHmrTest, public ::testing::WithParamInterface<CounterApp> {};

TEST_P(DevHmr, ComponentEditsKeepStateAndEntryEditsReloadOnce) {
  const CounterApp& app = GetParam();
  setUpProject(app.framework);
  if (IsSkipped() || HasFatalFailure()) return;
  const fs::path component = project.dir / "src/main" / app.file;
  const fs::path entry = project.dir / "src/main" / app.entry;
  writeText(component, app.source);
  if (!app.stateFile.empty()) writeText(project.dir / "src/main" / app.stateFile, app.stateSource);
  startDev();
  ASSERT_FALSE(HasFatalFailure());

  // The show event fired at the page's load, before the modules came: the
  // plug-in still renders, under the plug-in ID the page gave its loader.
  ASSERT_TRUE(browser->open(standin->url() + "/n/")) << browser->lastError;
  ASSERT_TRUE(browser->waitText("Version one", 60s)) << pageState();
  EXPECT_EQ(browser->eval("document.querySelectorAll('#tavik-main-root-" + project.devId + "').length"), "1")
      << pageState();
  EXPECT_EQ(browser->eval("window.nimbaseStandin.errors.length"), "0") << pageState();
  EXPECT_EQ(browser->eval("nimbase.$PLUGIN_ID"), "null") << "the page's value outside the plug-in's code";
  const std::string origin = browser->eval("performance.timeOrigin");
  const int loads = browser->loads();
  ASSERT_GE(loads, 1);

  const std::string button = "document.querySelector('#tavik-main-root-" + project.devId + " button')";
  for (int i = 0; i < 3; ++i) browser->eval(button + ".click()");
  ASSERT_TRUE(browser->waitText("count: 3", 10s)) << pageState();

  // The component's text: swapped in place, the count kept, no new page. A
  // loaded machine's file watcher has been seen to miss a save now and then
  // (no update in Vite's log at all): a save that brings nothing within 10 s
  // is made once more, as a user would. A second update of the same text
  // changes nothing of what follows.
  const std::string edited = replaced(app.source, "Version one", "Version two");
  bool updated = false;
  for (int save = 0; save < 3 && !updated; ++save) {
    writeText(component, edited);
    updated = browser->waitText("Version two", 10s).has_value();
  }
  ASSERT_TRUE(updated) << pageState();
  EXPECT_NE(browser->text().find("count: 3"), std::string::npos) << pageState();
  EXPECT_EQ(browser->eval("performance.timeOrigin"), origin);
  EXPECT_EQ(browser->loads(), loads) << pageState();
  EXPECT_EQ(browser->eval("document.querySelectorAll('#tavik-main-root-" + project.devId + "').length"), "1");

  // The entry: nothing accepts it, so the page loads once more and the
  // plug-in renders afresh.
  writeText(entry, readText(entry) + "\nconsole.log('entry edited');\n");
  expectLoads(loads + 1);
  EXPECT_TRUE(browser->waitText("count: 0", 60s)) << pageState();
  EXPECT_NE(browser->eval("performance.timeOrigin"), origin);
  EXPECT_NE(browser->text().find("Version two"), std::string::npos) << pageState();

  stopDev();
}

INSTANTIATE_TEST_SUITE_P(Frameworks, DevHmr, ::testing::ValuesIn(kCounterApps),
                         [](const auto& info) { return info.param.framework; });

// Without a framework no module accepts a change: every save reloads the
// page once.
TEST_F(DevHmrTest, VanillaSavesReloadOncePerSave) {
  setUpProject("vanilla");
  if (IsSkipped() || HasFatalFailure()) return;
  startDev();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(browser->open(standin->url() + "/n/")) << browser->lastError;
  ASSERT_TRUE(browser->waitText("Hello from tavik!", 60s)) << pageState();
  const int loads = browser->loads();
  ASSERT_GE(loads, 1);

  const fs::path entry = project.dir / "src/main/main.ts";
  const std::string source = readText(entry);
  for (int save = 1; save <= 2; ++save) {
    SCOPED_TRACE(save);
    const std::string text = "Saved " + std::to_string(save) + " times";
    writeText(entry, replaced(source, "Hello from tavik!", text));
    expectLoads(loads + save);
    EXPECT_TRUE(browser->waitText(text, 60s)) << pageState();
  }
  stopDev();
}

}  // namespace
}  // namespace tavik::test
