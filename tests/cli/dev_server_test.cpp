// `tavik dev` with the real Vite dev server of a generated React/TypeScript
// project, on a terminal, against the platform stand-in: Vite's keys, the
// ways the command ends (Ctrl+C on the terminal, SIGTERM to the tool alone,
// Vite failing by itself), with no process of the dev server left behind;
// the whole cycle in headless Chromium, and the dev server's certificate
// trusted there through `tavik trust` alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <regex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "generator/cert.hpp"
#include "support/dev_support.hpp"
#include "support/https_client.hpp"
#include "support/live_browser.hpp"
#include "support/plugin_project.hpp"
#include "support/private_network.hpp"
#include "support/pty_session.hpp"
#include "support/screen_model.hpp"

namespace tavik::test {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

class DevServer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!standinAvailable()) GTEST_SKIP() << "platform-standin not built";
    standin = std::make_unique<Standin>();
    project = makePluginProject(tmp.path / "p");
    ASSERT_FALSE(HasFatalFailure());
    bin = tmp.path / "bin";
    writeStubOpener(bin);
    env = devEnvironment(runtime.path, standin->caFile, bin, tmp.path);
    env.unset.push_back("FAKE_VITE_LOG");
    ASSERT_TRUE(generator::generateCerts(project.dir));
    setDevSettings(project.dir, standin->domain(), "", "");
    writeText(project.dir / ".env", "TAVIK_USERNAME=a\nTAVIK_PASSWORD=b\n");
  }
  void TearDown() override {
    // Whatever happened, nothing of the dev server may be left.
    if (!project.dir.empty()) {
      EXPECT_TRUE(waitFor([&] { return processesMentioning(project.dir.string()).empty(); }, 3s))
          << "left behind: " << ::testing::PrintToString(processesMentioning(project.dir.string()));
      EXPECT_TRUE(nothingListensOn(3000));
    }
  }
  std::unique_ptr<PtySession> start(const std::vector<std::string>& args) {
    PtyOptions o = ptyOptions(project.dir, env);
    o.rows = 40;
    o.cols = 120;
    return std::make_unique<PtySession>(TAVIK_BINARY, args, o);
  }
  std::string openerLog() const {
    return fs::exists(tmp.path / "opener.log") ? readText(tmp.path / "opener.log") : "";
  }
  json plugin(const std::string& id) const {
    const json listed = standin->getJson("/standin/plugins.json");
    for (const auto& p : listed["plugins"]) {
      if (p["pluginId"] == id) return p;
    }
    return nullptr;
  }

  PrivateNetwork network;  // first: the stand-in and every child live on its loopback
  TempDir tmp;
  TempDir runtime;
  std::unique_ptr<Standin> standin;
  PluginProject project;
  fs::path bin;
  ChildEnvironment env;
};

// The screen row on which `text` starts, or nothing.
std::optional<std::string> rowWith(const std::string& output, const std::string& text) {
  Screen screen(40, 120);
  screen.feed(output);
  for (const auto& line : screen.lines()) {
    if (line.find(text) != std::string::npos) return line;
  }
  return std::nullopt;
}

TEST_F(DevServer, CtrlCOnTheTerminalEndsViteAndDeploysThePreBuild) {
  auto s = start({"dev"});
  ASSERT_TRUE(s->expect("ready in", 90s)) << screenText(*s);
  ASSERT_TRUE(s->expect("press h + enter to show help", 10s)) << screenText(*s);
  // Vite reads the terminal: its own keys work.
  s->send("h\r");
  ASSERT_TRUE(s->expect("press q + enter to quit", 10s)) << screenText(*s);
  ASSERT_TRUE(waitFor([&] { return !openerLog().empty(); }, 5s));
  EXPECT_EQ(openerLog(), "https://localhost:3000\n");
  EXPECT_FALSE(nothingListensOn(3000));

  s->send(PtySession::kCtrlC);
  ASSERT_TRUE(s->expect("プレビルドをデプロイしました", 120s)) << screenText(*s);
  EXPECT_EQ(s->wait(), 0) << screenText(*s);
  // The tool's own lines start on a line of their own after Vite's.
  auto row = rowWith(s->output(), "プレビルドを作成してデプロイ中...");
  ASSERT_TRUE(row.has_value()) << screenText(*s);
  EXPECT_EQ(*row, "→ プレビルドを作成してデプロイ中...");
  const std::string package = (project.dir / "dist/Sample-pre-v1.0.0.zip").string();
  EXPECT_NE(screenText(*s).find("✓ プレビルドをデプロイしました\n  " + package + "\n"), std::string::npos)
      << screenText(*s)
      << runProgram("sh", {"-c", "ls -l /proc/self/ns/net /proc/" + std::to_string(s->pid()) +
                                     "/ns/net; ss -ltnp 2>&1; curl -sk https://localhost:3000/main.js -o "
                                     "/dev/null -w '%{http_code}' 2>&1"})
             .out
      << "|" << network.isolated;
  json installed = plugin(project.devId);
  ASSERT_FALSE(installed.is_null()) << standin->get("/standin/plugins.json");
  EXPECT_EQ(installed["manifest"]["name"]["ja"], "[開発] サンプル");
}

TEST_F(DevServer, SigtermToTheToolAloneEndsTheWholeServerAndBuildsWithoutCredentials) {
  fs::remove(project.dir / ".env");
  auto s = start({"dev", "--skip-deploy", "--no-browser"});
  ASSERT_TRUE(s->expect("ready in", 90s)) << screenText(*s);
  EXPECT_EQ(screenText(*s).find("開発用プラグインをnimbaseにデプロイ中"), std::string::npos);
  s->signal(SIGTERM);
  ASSERT_EQ(s->wait(120s), 0) << screenText(*s);
  const std::string package = (project.dir / "dist/Sample-pre-v1.0.0.zip").string();
  EXPECT_NE(screenText(*s).find(
                "⚠ 認証情報がないためデプロイをスキップしました\n✓ プレビルド完了: " + package + "\n"),
            std::string::npos)
      << screenText(*s);
  EXPECT_TRUE(fs::exists(package));
  EXPECT_EQ(openerLog(), "");
  EXPECT_TRUE(plugin(project.devId).is_null());
}

TEST_F(DevServer, ViteFailingByItselfIsTheCommandsErrorWithoutPreBuild) {
  writeText(project.dir / ".tavik/vite.config.ts",
            readText(project.dir / ".tavik/vite.config.ts") + "\nthrow new Error('broken on purpose')\n");
  // Without a loader deployed there is nothing to replace.
  auto s = start({"dev", "--no-browser", "--skip-deploy"});
  ASSERT_EQ(s->wait(120s), 1) << screenText(*s);
  const std::string out = screenText(*s);
  EXPECT_NE(out.find("broken on purpose"), std::string::npos) << out;
  EXPECT_NE(out.find("Error: exit status 1\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("プレビルド"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(project.dir / "dist"));
  auto row = rowWith(s->output(), "Error: exit status 1");
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(*row, "Error: exit status 1");
}

// Percent-encodes every byte but letters, digits and "/".
std::string encodeAll(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) != 0 || c == '/') {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

// While `tavik dev` runs, no page can read the signing keys, the settings,
// .env or the certificates' private key, however the path is written; the
// cross-origin header goes only to the development environment's pages and
// only on the loader's routes, and the record page still runs the plug-in.
// The project starts without certificates: dev makes them.
TEST_F(DevServer, SecretsAreRefusedInEveryFormWhileTheRecordPageRunsThePlugin) {
  fs::remove_all(project.dir / ".tavik/certs");
  // Not a tavik variable: .env.local is read by the tool too.
  writeText(project.dir / ".env.local", "LOCAL_TOKEN=local-secret\n");
  writeText(project.dir / ".npmrc", "//registry.example/:_authToken=npm-token-secret\n");
  writeText(project.dir / ".yarnrc.yml", "npmAuthToken: yarn-token-secret\n");
  fs::create_symlink("../.tavik", project.dir / "src/tavik-link");
  fs::create_symlink("../.tavik/config.json", project.dir / "src/settings.json");
  const std::string devOrigin = standin->url();
  auto s = start({"dev", "--no-browser"});
  ASSERT_TRUE(waitForOutput(*s, {"config.html を監視中", "ready in"}, 90s)) << screenText(*s);
  EXPECT_NE(screenText(*s).find("→ HTTPS証明書がないため生成します (.tavik/certs)\n"), std::string::npos)
      << screenText(*s);
  const fs::path cert = project.dir / ".tavik/certs/localhost.pem";
  ASSERT_TRUE(fs::exists(cert));
  const std::string origin = "https://localhost:3000";

  // What must never come back, each by a text only it holds.
  const std::string prodKey = readText(project.dir / ".tavik/keys/private.prod.ppk");
  const std::vector<std::string> secrets = {
      prodKey.substr(100, 40),
      readText(project.dir / ".tavik/keys/private.dev.ppk").substr(100, 40),
      readText(project.dir / ".tavik/certs/localhost-key.pem").substr(100, 40),
      "\"nimbase\"",  // .tavik/config.json
      "TAVIK_PASSWORD",
      "npm-token-secret",
      "yarn-token-secret",
  };
  const std::string root = project.dir.string();
  const std::vector<std::string> paths = {
      "/.tavik/keys/private.prod.ppk",
      "/.tavik/keys/private.dev.ppk",
      "/.tavik/config.json",
      "/.tavik/certs/localhost-key.pem",
      "/.tavik/managed/loader.meta.json",
      "/.env",
      "/.env.local",
      "/.npmrc",
      "/.yarnrc.yml",
      "/%2enpmrc?raw",
      "/.NPMRC",
      "/@fs" + root + "/.yarnrc.yml?raw",
      "/%2etavik/keys/private.prod.ppk",
      "/" + encodeAll(".tavik/keys/private.prod.ppk"),
      "/%252etavik%252fkeys%252fprivate.prod.ppk",
      "/%25252etavik/config.json",
      "/.tavik%2fkeys%2fprivate.prod.ppk",
      "/.tavik%5ckeys%5cprivate.prod.ppk",
      "/@fs" + root + "/.tavik/keys/private.prod.ppk",
      "/@fs" + encodeAll(root + "/.tavik/keys/private.prod.ppk"),
      "/@fs" + root + "/.tavik/config.json?import&raw??",
      "/@fs" + root + "/.env?raw",
      "/src/../.tavik/keys/private.prod.ppk",
      "/src/%2e%2e/.tavik/config.json",
      "/src/./../.env",
      "/.tavik/keys/private.prod.ppk?raw",
      "/.tavik/keys/private.prod.ppk?import",
      "/.tavik/keys/private.prod.ppk?url",
      "/.tavik/config.json?raw??",
      "/.tavik/config.json#x",
      "/.TAVIK/keys/private.prod.ppk",
      "/.Tavik/Config.json",
      "/.tavik./config.json",
      "/src/tavik-link/keys/private.prod.ppk",
      "/src/tavik-link/config.json",
      "/src/settings.json",
      "/src/settings.json?raw",
      "/.tavik/keys/private.prod.ppk%",
  };
  const std::vector<std::pair<std::string, std::vector<std::string>>> senders = {
      {"no Origin", {}},
      {"an evil page", {"Origin: https://evil.example"}},
      {"the development environment", {"Origin: " + devOrigin}},
  };
  for (const std::string& path : paths) {
    for (const auto& [who, headers] : senders) {
      SCOPED_TRACE(path + " from " + who);
      HttpAnswer a = httpsGet(origin + path, cert, HttpRequest{headers, true});
      ASSERT_NE(a.status, 0) << a.error;
      EXPECT_TRUE(a.status == 403 || a.status == 404 || a.status == 400) << a.status << "\n" << a.body;
      for (const std::string& secret : secrets) {
        EXPECT_EQ(a.body.find(secret), std::string::npos) << a.body;
      }
      EXPECT_EQ(a.headers.count("access-control-allow-origin"), 0U);
    }
  }

  // The loader's routes: readable by the development environment only.
  for (const char* route : {"/main.js", "/config.js", "/config.html", "/@vite/client"}) {
    SCOPED_TRACE(route);
    HttpAnswer evil = httpsGet(origin + route, cert, HttpRequest{{"Origin: https://evil.example"}, false});
    EXPECT_EQ(evil.status, 200) << evil.body;
    EXPECT_EQ(evil.headers.count("access-control-allow-origin"), 0U)
        << evil.headers["access-control-allow-origin"];
    HttpAnswer dev = httpsGet(origin + route, cert, HttpRequest{{"Origin: " + devOrigin}, false});
    EXPECT_EQ(dev.status, 200);
    EXPECT_EQ(dev.headers["access-control-allow-origin"], devOrigin);
  }
  // Vite's editor route opens nothing for another site's page, nor for the
  // development environment's; the server's own pages still reach it (it
  // then wants a file to open).
  for (const auto& [who, headers] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"an evil page", {"Origin: https://evil.example", "Sec-Fetch-Site: cross-site"}},
           {"an image on an evil page", {"Sec-Fetch-Site: cross-site"}},
           {"the development environment", {"Origin: " + devOrigin}}}) {
    SCOPED_TRACE(who);
    EXPECT_EQ(httpsGet(origin + "/__open-in-editor", cert, HttpRequest{headers, false}).status, 403);
  }
  HttpAnswer editor =
      httpsGet(origin + "/__open-in-editor", cert, HttpRequest{{"Sec-Fetch-Site: same-origin"}, false});
  EXPECT_NE(editor.status, 403) << editor.body;

  // Other files are served as before, to no other origin.
  HttpAnswer source =
      httpsGet(origin + "/src/main/App.tsx", cert, HttpRequest{{"Origin: https://evil.example"}, false});
  EXPECT_EQ(source.status, 200);
  EXPECT_NE(source.body.find("Hello from tavik!"), std::string::npos);
  EXPECT_EQ(source.headers.count("access-control-allow-origin"), 0U);

  // The record page runs the plug-in from the dev server.
  LiveBrowser browser({spkiOfServer(standin->port), spkiOfCertFile(cert)});
  ASSERT_TRUE(browser.started());
  ASSERT_TRUE(browser.open(standin->url() + "/n/")) << browser.lastError;
  EXPECT_TRUE(browser.waitText("Hello from tavik!", 60s))
      << browser.lastText << browser.eval("JSON.stringify(window.nimbaseStandin)");
  // ... with Vite's client connected: a saved source reloads the page.
  const fs::path app = project.dir / "src/main/App.tsx";
  std::string text = readText(app);
  writeText(app, without(text, "Hello from tavik!").insert(text.find("Hello from tavik!"), "Still live!"));
  EXPECT_TRUE(browser.waitText("Still live!", 30s)) << browser.lastText << screenText(*s);

  s->signal(SIGTERM);
  EXPECT_EQ(s->wait(120s), 0) << screenText(*s);
}

// The whole cycle in a browser: the record page runs the plug-in from the dev
// server, follows source edits by itself, the settings page is redeployed,
// and after Ctrl+C the pre-build serves the page under the same ID.
TEST_F(DevServer, BrowserFollowsTheDevelopmentCycle) {
  LiveBrowser browser(
      {spkiOfServer(standin->port), spkiOfCertFile(project.dir / ".tavik/certs/localhost.pem")});
  ASSERT_TRUE(browser.started());
  auto s = start({"dev", "--no-browser"});
  ASSERT_TRUE(waitForOutput(*s, {"config.html を監視中", "ready in"}, 90s)) << screenText(*s);

  ASSERT_TRUE(browser.open(standin->url() + "/n/")) << browser.lastError;
  ASSERT_TRUE(browser.waitText("Hello from tavik!", 60s))
      << browser.lastText << browser.eval("JSON.stringify(window.nimbaseStandin)");

  const fs::path app = project.dir / "src/main/App.tsx";
  std::string source = readText(app);
  ASSERT_NE(source.find("Hello from tavik!"), std::string::npos);
  writeText(
      app, without(source, "Hello from tavik!").insert(source.find("Hello from tavik!"), "Edited in place!"));
  EXPECT_TRUE(browser.waitText("Edited in place!", 30s)) << browser.lastText << screenText(*s);

  const std::string page = "<div id=\"config-root\">ブラウザから</div>\n";
  replaceFile(project.dir / "src/config/index.html", page);
  ASSERT_TRUE(s->expect("再デプロイ完了。自動リロードします。", 30s)) << screenText(*s);
  EXPECT_EQ(standin->get("/n/plugins/" + project.devId + "/config.html"), page);

  s->send(PtySession::kCtrlC);
  ASSERT_TRUE(s->expect("プレビルドをデプロイしました", 120s)) << screenText(*s);
  ASSERT_EQ(s->wait(), 0);
  EXPECT_TRUE(nothingListensOn(3000));
  ASSERT_TRUE(browser.open(standin->url() + "/n/")) << browser.lastError;
  EXPECT_TRUE(browser.waitText("Edited in place!", 30s)) << browser.lastText;
  json installed = plugin(project.devId);
  ASSERT_FALSE(installed.is_null());
  EXPECT_EQ(installed["manifest"]["name"]["en"], "[DEV] Sample");
}

// Whether the page's request of the plug-in's script from the dev server
// failed for its certificate.
bool scriptRefusedForCertificate(const std::vector<FailedLoad>& failed) {
  return std::any_of(failed.begin(), failed.end(), [](const FailedLoad& f) {
    return f.url.starts_with("https://localhost:3000/main.js") &&
           f.error.find("ERR_CERT") != std::string::npos;
  });
}

std::string describe(const std::vector<FailedLoad>& failed) {
  std::string out;
  for (const auto& f : failed) out += f.url + " " + f.error + "\n";
  return out.empty() ? "no failed request\n" : out;
}

// The record page in a Chromium of a home of its own, which trusts only what
// that home's NSS database holds (the stand-in's CA, as a user's browser
// trusts the platform) and ignores no certificate error: before `tavik
// trust` the plug-in's script from the dev server is refused for its
// certificate; after it (the dev server started again on the certificate it
// issued) the plug-in runs; after `tavik trust --uninstall` the script is
// refused again. Each look is a fresh browser, which reads the database anew.
TEST_F(DevServer, RecordPageRunsThePluginOnlyWhileTheLocalCaIsTrusted) {
  TempDir home;
  const fs::path nssdb = home.path / ".pki/nssdb";
  fs::create_directories(nssdb);
  ASSERT_EQ(runProgram("certutil", {"-N", "-d", "sql:" + nssdb.string(), "--empty-password"}).status, 0);
  ASSERT_EQ(runProgram("certutil", {"-A", "-d", "sql:" + nssdb.string(), "-t", "C,,", "-n", "platform", "-i",
                                    standin->caFile.string()})
                .status,
            0);
  env.set["HOME"] = home.path.string();
  env.set["XDG_CONFIG_HOME"] = (home.path / ".config").string();
  const std::string recordPage = standin->url() + "/n/";

  auto s = start({"dev", "--no-browser"});
  ASSERT_TRUE(s->expect("ready in", 90s)) << screenText(*s);
  EXPECT_NE(screenText(*s).find("⚠ tavik trust を実行してください（または https://localhost:3000 "
                                "を開いて証明書を承認してください）"),
            std::string::npos)
      << screenText(*s);
  {
    LiveBrowser browser({}, home.path);
    ASSERT_TRUE(browser.started());
    ASSERT_TRUE(browser.open(recordPage)) << browser.lastError;
    EXPECT_TRUE(waitFor([&] { return scriptRefusedForCertificate(browser.failedLoads()); }, 30s))
        << describe(browser.failedLoads());
    EXPECT_FALSE(browser.waitText("Hello from tavik!", 2s)) << browser.lastText;
  }

  RunResult trusted = tavik(project.dir, env, {"trust"});
  ASSERT_EQ(trusted.status, 0) << trusted.out << trusted.err;
  EXPECT_NE(trusted.out.find(".tavik/certs/localhost.pem をローカル認証局で発行し直しました"),
            std::string::npos)
      << trusted.out;
  s->send(PtySession::kCtrlC);
  ASSERT_TRUE(s->expect("プレビルドをデプロイしました", 120s)) << screenText(*s);
  ASSERT_EQ(s->wait(), 0) << screenText(*s);
  // A text that only the dev server serves (the pre-build just installed
  // holds the old one) shows that the page runs the plug-in from it.
  const fs::path app = project.dir / "src/main/App.tsx";
  const std::string source = readText(app);
  ASSERT_NE(source.find("Hello from tavik!"), std::string::npos);
  writeText(app, std::regex_replace(source, std::regex("Hello from tavik!"), "Served by the dev server!"));
  s = start({"dev", "--no-browser"});
  ASSERT_TRUE(s->expect("ready in", 90s)) << screenText(*s);
  EXPECT_NE(
      screenText(*s).find("✓ 証明書はローカル認証局 (tavik trust) が発行したため、ブラウザで信頼されます"),
      std::string::npos)
      << screenText(*s);
  {
    LiveBrowser browser({}, home.path);
    ASSERT_TRUE(browser.open(recordPage)) << browser.lastError;
    EXPECT_TRUE(browser.waitText("Served by the dev server!", 60s))
        << browser.lastText << describe(browser.failedLoads());
    EXPECT_FALSE(scriptRefusedForCertificate(browser.failedLoads())) << describe(browser.failedLoads());
  }

  RunResult removed = tavik(project.dir, env, {"trust", "--uninstall"});
  ASSERT_EQ(removed.status, 0) << removed.out << removed.err;
  {
    LiveBrowser browser({}, home.path);
    ASSERT_TRUE(browser.open(recordPage)) << browser.lastError;
    EXPECT_TRUE(waitFor([&] { return scriptRefusedForCertificate(browser.failedLoads()); }, 30s))
        << describe(browser.failedLoads());
    EXPECT_FALSE(browser.waitText("Served by the dev server!", 2s)) << browser.lastText;
  }
  s->send(PtySession::kCtrlC);
  ASSERT_TRUE(s->expect("プレビルドをデプロイしました", 120s)) << screenText(*s);
  EXPECT_EQ(s->wait(), 0) << screenText(*s);
}

// The page the summary names, with two plug-ins made from the starters: the
// installed production package and the development loader of the same
// project each show in an element of their own.
TEST_F(DevServer, SummaryStaysAndItsPageShowsTwoPlugins) {
  auto built = tavik(project.dir, env, {"build", "--mode", "prod", "--skip-version"});
  ASSERT_EQ(built.status, 0) << built.out << built.err;
  ASSERT_FALSE(installPackage(*standin, project.dir / "dist/Sample-prod-v1.0.0.zip").is_null());
  LiveBrowser browser(
      {spkiOfServer(standin->port), spkiOfCertFile(project.dir / ".tavik/certs/localhost.pem")});
  ASSERT_TRUE(browser.started());
  auto s = start({"dev", "--no-browser"});
  ASSERT_TRUE(s->expect("ready in", 90s)) << screenText(*s);
  ASSERT_TRUE(s->expect("press h + enter to show help", 10s)) << screenText(*s);

  // Vite leaves the summary on the screen: the page to open, and first the
  // self-signed certificate to accept.
  const std::string page = standin->url() + "/n/";
  EXPECT_EQ(rowWith(s->output(), "Plugin ID:"), "Plugin ID:") << screenText(*s);
  EXPECT_EQ(rowWith(s->output(), "開発環境:"), "開発環境:") << screenText(*s);
  EXPECT_EQ(rowWith(s->output(), page), "  " + page) << screenText(*s);
  EXPECT_EQ(
      rowWith(s->output(), "証明書"),
      "  ⚠ tavik trust を実行してください（または https://localhost:3000 を開いて証明書を承認してください）")
      << screenText(*s);

  ASSERT_TRUE(browser.open(page)) << browser.lastError;
  const std::string shown =
      "Array.from(document.querySelectorAll('#nimbase-header-space > div'))"
      ".map((e) => e.id + ': ' + e.textContent).join(' | ')";
  const std::string expected = "\"tavik-main-root-" + project.prodId +
                               ": Hello from tavik! | tavik-main-root-" + project.devId +
                               ": Hello from tavik!\"";
  EXPECT_TRUE(waitFor([&] { return browser.eval(shown) == expected; }, 30s))
      << browser.eval(shown) << browser.eval("JSON.stringify(window.nimbaseStandin)");

  s->send(PtySession::kCtrlC);
  ASSERT_TRUE(s->expect("プレビルドをデプロイしました", 120s)) << screenText(*s);
  EXPECT_EQ(s->wait(), 0);
}

// A socket of this test process listening on the port of `address`; closed
// at the end of the scope.
struct Listener {
  Listener(const std::string& address, int port) {
    const bool v6 = address.find(':') != std::string::npos;
    fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int rc = -1;
    if (v6) {
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_port = htons(static_cast<uint16_t>(port));
      ::inet_pton(AF_INET6, address.c_str(), &a.sin6_addr);
      rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(port));
      ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
      rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    listening = rc == 0 && ::listen(fd, 4) == 0;
  }
  ~Listener() { ::close(fd); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  int fd = -1;
  bool listening = false;
};

// Another server on the dev server's port: the command says so, naming the
// port and the process holding it, before it deploys anything or starts Vite.
TEST_F(DevServer, BusyPortIsRefusedBeforeAnythingIsDeployed) {
  for (const char* address : {"127.0.0.1", "::1", "0.0.0.0"}) {
    SCOPED_TRACE(address);
    Listener other(address, 3000);
    ASSERT_TRUE(other.listening);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"dev", "--no-browser"},
                                                 std::vector<std::string>{"dev", "--skip-deploy"}}) {
      auto s = start(args);
      EXPECT_EQ(s->wait(60s), 1) << screenText(*s);
      EXPECT_EQ(screenText(*s).rfind("Error: ポート 3000 は別のプロセスが使用しています (cli_tests, PID " +
                                         std::to_string(::getpid()) +
                                         ")\n開発用ローダーは https://localhost:3000 から読み込むため、"
                                         "ほかのポートでは動きません。そのプロセスを終了してから、"
                                         "もう一度 tavik dev を実行してください\n",
                                     0),
                0u)
          << screenText(*s);
    }
  }
  EXPECT_EQ(standin->getJson("/standin/requests.json")["requests"], json::array());
  EXPECT_EQ(openerLog(), "");
}

// Vite's own quit key ends the dev server too: the loader deployed at the
// start is replaced by the pre-build as after Ctrl+C.
TEST_F(DevServer, QuitKeyOfViteDeploysThePreBuild) {
  auto s = start({"dev", "--no-browser"});
  ASSERT_TRUE(s->expect("press h + enter to show help", 90s)) << screenText(*s);
  ASSERT_EQ(plugin(project.devId)["manifest"]["description"]["en"], "tavik development loader plugin");
  s->send("q\r");
  ASSERT_TRUE(s->expect("プレビルドをデプロイしました", 120s)) << screenText(*s);
  EXPECT_EQ(s->wait(), 0) << screenText(*s);
  json installed = plugin(project.devId);
  ASSERT_FALSE(installed.is_null());
  EXPECT_EQ(installed["manifest"]["name"]["en"], "[DEV] Sample");
  EXPECT_NE(installed["manifest"]["description"]["en"], "tavik development loader plugin");
  EXPECT_EQ(screenText(*s).find("開発用ローダーがインストールされたまま"), std::string::npos)
      << screenText(*s);
}

// A second Ctrl+C during the pre-build ends the tool by the signal, and the
// last line says that the loader is still installed and what to run.
TEST_F(DevServer, SecondCtrlCDuringThePreBuildSaysTheLoaderIsLeft) {
  auto s = start({"dev", "--no-browser"});
  ASSERT_TRUE(s->expect("press h + enter to show help", 90s)) << screenText(*s);
  s->send(PtySession::kCtrlC);
  ASSERT_TRUE(s->expect("プレビルドを作成してデプロイ中...", 30s)) << screenText(*s);
  std::this_thread::sleep_for(500ms);
  s->send(PtySession::kCtrlC);
  EXPECT_EQ(s->wait(60s), 128 + SIGINT) << screenText(*s);
  std::string text = screenText(*s);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  const std::string last = text.substr(text.rfind('\n') + 1);
  EXPECT_EQ(last,
            "⚠ 開発環境には開発用ローダーがインストールされたままです (dev server 停止中は動きません)。"
            "置き換えるには tavik dev をもう一度実行して終了してください")
      << text;
  EXPECT_EQ(plugin(project.devId)["manifest"]["description"]["en"], "tavik development loader plugin");
}

// A syntax error while the page is open: the page shows it in Vite's error
// overlay with the file and position, the dev server's log has one short
// line; once mended, the plug-in is back.
TEST_F(DevServer, BuildErrorShowsInTheOverlayAndOneLogLine) {
  LiveBrowser browser(
      {spkiOfServer(standin->port), spkiOfCertFile(project.dir / ".tavik/certs/localhost.pem")});
  ASSERT_TRUE(browser.started());
  auto s = start({"dev", "--no-browser"});
  ASSERT_TRUE(s->expect("ready in", 90s)) << screenText(*s);
  ASSERT_TRUE(browser.open(standin->url() + "/n/")) << browser.lastError;
  ASSERT_TRUE(browser.waitText("Hello from tavik!", 60s)) << browser.lastText;

  const fs::path app = project.dir / "src/main/App.tsx";
  const std::string source = readText(app);
  const std::string broken = "const broken = ;\n";
  writeText(app, broken + source);
  const std::string overlay =
      "(() => { const o = document.querySelector('vite-error-overlay');"
      " return o && o.shadowRoot ? o.shadowRoot.textContent : ''; })()";
  std::string shown;
  EXPECT_TRUE(waitFor(
      [&] {
        shown = browser.eval(overlay);
        return shown.find("App.tsx:1:16") != std::string::npos;
      },
      30s))
      << shown << screenText(*s);
  EXPECT_NE(shown.find("const broken = ;"), std::string::npos) << "the code frame: " << shown;

  ASSERT_TRUE(s->expect("[tavik] ビルドエラー: ", 10s)) << screenText(*s);
  const std::string log = screenText(*s);
  const auto at = log.find("[tavik] ビルドエラー: ");
  const std::string line = log.substr(at, log.find('\n', at) - at);
  EXPECT_TRUE(line.starts_with("[tavik] ビルドエラー: src/main/App.tsx:1:16 ")) << line;
  EXPECT_EQ(log.find("vite.config.ts.timestamp"), std::string::npos) << "no stack of the configuration:\n"
                                                                     << log;
  EXPECT_EQ(log.find("    at "), std::string::npos) << log;

  writeText(app, source);
  EXPECT_TRUE(browser.waitText("Hello from tavik!", 30s)) << browser.lastText << screenText(*s);
  EXPECT_EQ(browser.eval("document.querySelectorAll('vite-error-overlay').length"), "0");

  s->send(PtySession::kCtrlC);
  ASSERT_TRUE(s->expect("プレビルドをデプロイしました", 120s)) << screenText(*s);
  EXPECT_EQ(s->wait(), 0);
}

}  // namespace
}  // namespace tavik::test
