// The dev server of the generated configuration: its Dev Server page, and
// its reaction to saved files (a source change clears the compiled-script
// cache and sends a full reload; a settings-page HTML change does not).

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "generator/cert.hpp"
#include "generator/vite_config.hpp"
#include "support/background_process.hpp"
#include "support/dev_support.hpp"
#include "support/generated_project.hpp"
#include "support/https_client.hpp"
#include "support/private_network.hpp"
#include "support/project_values.hpp"
#include "support/tavik_runner.hpp"

namespace tavik::test {
namespace {

// Listens on the hot-update channel as Vite's browser client does and writes
// every message, one per line, to the file given.
constexpr const char* kHotListener = R"JS(
const fs = require('fs')
const [origin, out] = process.argv.slice(2)
;(async () => {
  const client = await (await fetch(origin + '/@vite/client')).text()
  const token = client.match(/const wsToken = "([^"]*)"/)[1]
  const ws = new WebSocket(origin.replace('https:', 'wss:') + '/?token=' + token, 'vite-hmr')
  ws.onmessage = (event) => fs.appendFileSync(out, event.data + '\n')
  ws.onerror = (event) => fs.appendFileSync(out, 'error ' + event.message + '\n')
})().catch((err) => fs.appendFileSync(out, 'error ' + err + '\n'))
)JS";

// Waits until `done()` holds or `seconds` pass; returns whether it held.
template <class Pred>
bool eventually(Pred done, int seconds) {
  // Polls every 100 ms. done() is tried once before the deadline is first checked, so a true
  // condition passes even with zero seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// Counts every quoted full-reload type in the listener's log. Searching from at + 1 finds each
// occurrence once. A missing file means no message yet, so the count is 0.
int fullReloads(const fs::path& messages) {
  if (!fs::exists(messages)) return 0;
  const std::string text = readText(messages);
  int n = 0;
  for (auto at = text.find("\"full-reload\""); at != std::string::npos;
       at = text.find("\"full-reload\"", at + 1))
    ++n;
  return n;
}

// Starts the generated dev server, checks that main.js lacks the marker, then listens on the hot
// channel while index.html, another settings HTML file and a source file are saved in turn.
TEST(ViteWatch, SourceChangesReloadAndSettingsHtmlChangesDoNot) {
  TempDir temp;
  const fs::path project = temp.path / "project";
  ASSERT_TRUE(copyInstalledProject("vanilla", "typescript", project));
  // notes.html exists before the server starts, so the later write changes a file that is already
  // there.
  temp.write("project/src/config/notes.html", "<p>first</p>\n");
  ASSERT_TRUE(
      generator::generateViteConfig(project, test::framework("vanilla"), test::language("typescript")));
  ASSERT_TRUE(generator::generateCerts(project));
  const fs::path cert = project / ".tavik/certs/localhost.pem";
  const std::string origin = "https://localhost:3000";

  PrivateNetwork network;
  BackgroundProcess vite("npx",
                         {"vite", "--config", (project / ".tavik/vite.config.ts").string(), "--strictPort"},
                         project, npmEnvironment(), temp.path / "vite.log");
  ASSERT_EQ(waitForAnswer(origin + "/", cert, 60).status, 200) << vite.logText();
  // Baseline: the marker is absent, so finding it later shows the compiled script was rebuilt.
  ASSERT_EQ(httpsGet(origin + "/main.js", cert).body.find("changed-marker"), std::string::npos);

  const fs::path messages = temp.path / "hot.log";
  temp.write("hot-listener.cjs", kHotListener);
  // NODE_EXTRA_CA_CERTS lets node trust the generated localhost certificate.
  // --experimental-websocket provides the global WebSocket that the listener script uses.
  BackgroundProcess listener(
      "node",
      {"--experimental-websocket", (temp.path / "hot-listener.cjs").string(), origin, messages.string()},
      temp.path, {{"NODE_EXTRA_CA_CERTS", cert.string()}}, temp.path / "listener.log");
  // Waits for the connected message so that no change is saved before the socket can see its
  // reload.
  ASSERT_TRUE(eventually(
      [&] { return fs::exists(messages) && readText(messages).find("connected") != std::string::npos; }, 20))
      << (fs::exists(messages) ? readText(messages) : "") << listener.logText();

  // src/config/index.html is not watched at all: no reload, and the page is
  // read fresh on every request.
  temp.write("project/src/config/index.html", "<div id=\"config-root\">edited</div>\n");
  // A missing reload cannot be waited for, so a fixed pause gives the watcher time to act.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(fullReloads(messages), 0) << readText(messages);
  EXPECT_EQ(httpsGet(origin + "/config.html", cert).body, "<div id=\"config-root\">edited</div>\n");

  // Another settings-page HTML file is only logged by the middleware (Vite's
  // own handling of HTML files may still reload).
  temp.write("project/src/config/notes.html", "<p>second</p>\n");
  EXPECT_TRUE(eventually(
      [&] {
        return vite.logText().find("[tavik] HTML change detected, waiting for redeploy...") !=
               std::string::npos;
      },
      10))
      << vite.logText();
  // Any reload Vite's own HTML handling sends gets time to arrive, so the baseline count below
  // already includes it.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const int reloadsBefore = fullReloads(messages);

  // A source file: the cache goes and the browsers reload.
  temp.write("project/src/main/main.ts",
             readText(project / "src/main/main.ts") + "\ndocument.title = 'changed-marker'\n");
  // Compared with the baseline, not with an absolute count, because the notes.html write may
  // already have reloaded.
  EXPECT_TRUE(eventually([&] { return fullReloads(messages) > reloadsBefore; }, 10)) << readText(messages);
  EXPECT_NE(httpsGet(origin + "/main.js", cert).body.find("changed-marker"), std::string::npos)
      << "the compiled script was rebuilt after the change";
}

// With TAVIK_HMR=1 (tavik dev --hmr) source changes are Vite's own: the
// middleware reloads only when a page of the one-script loader has fetched
// an entry since the last change (a loader deployed earlier, --skip-deploy).
TEST(ViteWatch, HmrModeReloadsOnlyForPagesOfTheOneScriptLoader) {
  TempDir temp;
  const fs::path project = temp.path / "project";
  ASSERT_TRUE(copyInstalledProject("vanilla", "typescript", project));
  ASSERT_TRUE(
      generator::generateViteConfig(project, test::framework("vanilla"), test::language("typescript")));
  ASSERT_TRUE(generator::generateCerts(project));
  const fs::path cert = project / ".tavik/certs/localhost.pem";
  const std::string origin = "https://localhost:3000";

  PrivateNetwork network;
  auto environment = npmEnvironment();
  // TAVIK_HMR is added to the npm environment, as tavik dev --hmr would set it.
  environment.emplace_back("TAVIK_HMR", "1");
  BackgroundProcess vite("npx", {"vite", "--config", (project / ".tavik/vite.config.ts").string()}, project,
                         environment, temp.path / "vite.log");
  ASSERT_EQ(waitForAnswer(origin + "/", cert, 60).status, 200) << vite.logText();
  const fs::path messages = temp.path / "hot.log";
  temp.write("hot-listener.cjs", kHotListener);
  BackgroundProcess listener(
      "node",
      {"--experimental-websocket", (temp.path / "hot-listener.cjs").string(), origin, messages.string()},
      temp.path, {{"NODE_EXTRA_CA_CERTS", cert.string()}}, temp.path / "listener.log");
  ASSERT_TRUE(eventually(
      [&] { return fs::exists(messages) && readText(messages).find("connected") != std::string::npos; }, 20))
      << (fs::exists(messages) ? readText(messages) : "") << listener.logText();

  const fs::path entry = project / "src/main/main.ts";
  const std::string source = readText(entry);
  temp.write("project/src/main/main.ts", source + "\ndocument.title = 'first-marker'\n");
  // No page has fetched main.js yet, so this first change must not bring a reload.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(fullReloads(messages), 0) << readText(messages);

  // Fetching main.js plays the part of a one-script loader page and arms the next reload.
  ASSERT_NE(httpsGet(origin + "/main.js", cert).body.find("first-marker"), std::string::npos);
  temp.write("project/src/main/main.ts", source + "\ndocument.title = 'second-marker'\n");
  // The fetch since the last change makes this second save send exactly one reload.
  EXPECT_TRUE(eventually([&] { return fullReloads(messages) == 1; }, 10)) << readText(messages);
  temp.write("project/src/main/main.ts", source + "\ndocument.title = 'third-marker'\n");
  // No fetch since the second change, so the third save adds none and the count stays at 1.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(fullReloads(messages), 1) << "no page fetched the script again: " << readText(messages);
}

TEST(ViteDevServerPage, ServesHttpsOnlyWithBothCertificatesAndLinksToTheDevelopmentDomain) {
  TempDir temp;
  const fs::path project = temp.path / "project";
  ASSERT_TRUE(copyInstalledProject("vanilla", "javascript", project));
  ASSERT_TRUE(
      generator::generateViteConfig(project, test::framework("vanilla"), test::language("javascript")));
  const fs::path cert = project / ".tavik/certs/localhost.pem";
  const std::string origin = "https://localhost:3000";
  PrivateNetwork network;
  {
    // Only one of the two certificate files: plain HTTP.
    temp.write("project/.tavik/certs/localhost.pem", "unused");
    // The plain server runs inside the block, which closes before the HTTPS server starts on the
    // same port.
    BackgroundProcess plain(
        "npx", {"vite", "--config", (project / ".tavik/vite.config.ts").string(), "--strictPort"}, project,
        npmEnvironment(), temp.path / "plain.log");
    HttpAnswer page = waitForAnswer("http://localhost:3000/", cert, 60);
    EXPECT_EQ(page.status, 200) << page.error << plain.logText();
    EXPECT_NE(page.body.find("tavik Dev Server"), std::string::npos);
    // Removes the placeholder so that generateCerts writes a fresh pair.
    fs::remove(cert);
  }
  ASSERT_TRUE(generator::generateCerts(project));
  BackgroundProcess vite("npx",
                         {"vite", "--config", (project / ".tavik/vite.config.ts").string(), "--strictPort"},
                         project, npmEnvironment(), temp.path / "vite.log");
  HttpAnswer secure = waitForAnswer(origin + "/", cert, 60);
  ASSERT_EQ(secure.status, 200) << secure.error << vite.logText();

  struct Case {
    const char* settings;  // .tavik/config.json, nullptr: none
    const char* meta;      // .tavik/managed/loader.meta.json, nullptr: none
    const char* target;    // expected link, "" for none
  };
  // The dev domain from config.json wins. If it is empty or the file does not parse, the domain
  // from loader.meta.json is used. An empty meta domain, or neither file, gives no link.
  for (const Case& c : {
           Case{R"({"nimbase": {"dev": {"domain": "dev.nimbase.example"}}})",
                R"({"nimbase": {"domain": "meta.nimbase.example"}})", "https://dev.nimbase.example/n/"},
           Case{R"({"nimbase": {"dev": {"domain": ""}}})",
                R"({"nimbase": {"domain": "meta.nimbase.example"}})", "https://meta.nimbase.example/n/"},
           Case{"{not json", R"({"nimbase": {"domain": "meta.nimbase.example"}})",
                "https://meta.nimbase.example/n/"},
           Case{nullptr, R"({"nimbase": {"domain": ""}})", ""},
           Case{nullptr, nullptr, ""},
       }) {
    // Both files are cleared before each case so that nothing carries over from the case before.
    // The page reads them again on each request.
    fs::remove(project / ".tavik/config.json");
    fs::remove(project / ".tavik/managed/loader.meta.json");
    if (c.settings != nullptr) temp.write("project/.tavik/config.json", c.settings);
    if (c.meta != nullptr) temp.write("project/.tavik/managed/loader.meta.json", c.meta);
    HttpAnswer page = httpsGet(origin + "/", cert);
    ASSERT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<h1>tavik Dev Server</h1>"), std::string::npos);
    EXPECT_NE(page.body.find("SSL証明書が許可されました。nimbaseに移動します..."), std::string::npos);
    // The first character is 0 only for the empty target.
    if (*c.target != 0) {
      EXPECT_NE(page.body.find(std::string("<a href=\"") + c.target + "\">nimbaseを開く</a>"),
                std::string::npos)
          << page.body;
      EXPECT_NE(page.body.find(std::string("window.location.href = \"") + c.target + "\""),
                std::string::npos);
      // The redirect is scheduled 2000 ms after the page loads.
      EXPECT_NE(page.body.find("}, 2000)"), std::string::npos);
    } else {
      EXPECT_EQ(page.body.find("nimbaseを開く"), std::string::npos) << page.body;
      // Without a domain the page carries no script element at all.
      EXPECT_EQ(page.body.find("<script>"), std::string::npos) << "no redirect without a domain";
    }
  }
}

// The configuration holds on to the port the loader fetches from: with the
// port taken, the dev server ends instead of moving on to the next port.
TEST(ViteDevServerPort, BusyPortEndsTheServer) {
  TempDir temp;
  const fs::path project = temp.path / "project";
  ASSERT_TRUE(copyInstalledProject("vanilla", "javascript", project));
  ASSERT_TRUE(
      generator::generateViteConfig(project, test::framework("vanilla"), test::language("javascript")));
  PrivateNetwork network;
  // A bare node server takes port 3000 before Vite starts.
  BackgroundProcess other("node", {"-e", "require('net').createServer().listen(3000)"}, project, {},
                          temp.path / "other.log");
  // Waits until the port is really taken, so Vite meets a busy port and not a race.
  ASSERT_TRUE(eventually([] { return !nothingListensOn(3000); }, 20)) << other.logText();
  BackgroundProcess vite("npx", {"vite", "--config", (project / ".tavik/vite.config.ts").string()}, project,
                         npmEnvironment(), temp.path / "vite.log");
  // The server must end on its own within 60 s instead of serving.
  EXPECT_TRUE(eventually([&] { return !vite.running(); }, 60)) << vite.logText();
  EXPECT_NE(vite.logText().find("Port 3000 is already in use"), std::string::npos) << vite.logText();
  // Nothing on 3001 shows that Vite did not move on to the next port.
  EXPECT_TRUE(nothingListensOn(3001));
}

}  // namespace
}  // namespace tavik::test
