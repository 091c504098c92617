// The platform stand-in as tests and demos meet it: its command line, the
// package checks of its import, and the record page that loads installed
// plug-ins (seen through headless Chromium).

#include <gtest/gtest.h>

#include <memory>

#include "nimbase/client.hpp"
#include "support/platform_standin.hpp"
#include "support/scoped_env.hpp"
#include "support/signed_package.hpp"
#include "sys/process/process.hpp"

namespace tavik::test {
namespace {

namespace fs = std::filesystem;

std::string standinBinary() {
#ifdef STANDIN_BINARY
  return STANDIN_BINARY;
#else
  return "";
#endif
}

const char* const kManifest = test::kSampleManifest;

// Record-screen script in the starter's shape: adds a container to the
// header space on the show events, once.
const char* const kDesktopJs = R"JS((function (PLUGIN_ID) {
  nimbase.events.on(['app.record.index.show', 'app.record.detail.show'], function (event) {
    var config = nimbase.plugin.app.getConfig(PLUGIN_ID);
    var space = nimbase.app.getHeaderSpaceElement();
    if (space && !space.querySelector('#tavik-main-root')) {
      var container = document.createElement('div');
      container.id = 'tavik-main-root';
      container.setAttribute('data-plugin', PLUGIN_ID);
      container.setAttribute('data-config', JSON.stringify(config));
      container.setAttribute('data-event', event.type);
      container.innerHTML = '<h1>Hello from tavik!</h1>';
      space.appendChild(container);
    }
    return event;
  });
})(nimbase.$PLUGIN_ID);
)JS";

// The plug-in folder with `manifest` and every file it names, less `omit`.
fs::path pluginFolder(const TempDir& dir, const std::string& name, const std::string& manifest,
                      const std::string& omit = "") {
  const std::pair<const char*, const char*> files[] = {
      {"icon.png", "\x89PNG fake"},
      {"js/desktop.js", kDesktopJs},
      {"css/desktop.css", "#tavik-main-root { padding: 16px; }\n"},
      {"js/config.js", "console.log('config');\n"},
      {"css/config.css", "#config-root { padding: 16px; }\n"},
      {"html/config.html", "<div id=\"config-root\"></div>\n"},
  };
  if (!manifest.empty()) dir.write(name + "/manifest.json", manifest);
  for (const auto& [path, content] : files) {
    if (omit != path) dir.write(name + "/" + path, content);
  }
  return dir.path / name;
}

std::string replaced(std::string s, const std::string& from, const std::string& to) {
  s.replace(s.find(from), from.size(), to);
  return s;
}

class PlatformStandin : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!standinAvailable()) GTEST_SKIP() << "platform-standin not built";
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "SSL_CERT_DIR"}) {
      env_.unset(name);
    }
  }
  static void SetUpTestSuite() {
    if (!standinAvailable()) return;
    keys_ = std::make_unique<TempDir>();
    key_ = makeRsaKey(keys_->path / "a.ppk");
    otherKey_ = makeRsaKey(keys_->path / "b.ppk");
    pluginId_ = pluginIdOfKey(key_);
  }
  static void TearDownTestSuite() { keys_.reset(); }

  // Uploads and imports a package through the real client.
  static sys::Result<nimbase::PluginImportResult> install(const Standin& s, const fs::path& package) {
    ScopedEnv trust("SSL_CERT_FILE", s.caFile.string());
    auto client = nimbase::newClient(s.domain(), "a", "b");
    auto key = nimbase::uploadFile(client, package);
    if (!key) return tl::unexpected(key.error());
    return nimbase::importPlugin(client, *key);
  }

  static inline std::unique_ptr<TempDir> keys_;
  static inline fs::path key_, otherKey_;
  static inline std::string pluginId_;
  ScopedEnv env_;
};

TEST_F(PlatformStandin, HelpAndCommandLineMistakes) {
  auto help = runProgram(standinBinary(), {"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* word :
       {"--port", "--user", "--state-dir", "--ready-file", "--require-session", "--refuse-status",
        "--CALL-status", "--CALL-body", "--CALL-delay", "--CALL-drop", "--CALL-trickle", "READY {",
        "/n/v1/file.json", "/n/api/dev/plugin/import.json", "/standin/plugins.json"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--port", "0"}, "no users"},
      {{"--user", "nocolon"}, "--user wants NAME:PASSWORD"},
      {{"--user", "a:b", "--port", "70000"}, "--port: not a number"},
      {{"--user", "a:b", "--import-delay", "soon"}, "--import-delay: not a number of seconds"},
      {{"--user", "a:b", "--upload-trickle", "0"}, "--upload-trickle: not a number of bytes a second"},
      {{"--user", "a:b", "--frobnicate"}, "unknown option: --frobnicate"},
      {{"--user", "a:b", "--upload-status"}, "--upload-status needs a value"},
  };
  for (const auto& c : cases) {
    auto r = runProgram(standinBinary(), c.args);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
}

TEST_F(PlatformStandin, PrintsReadyLineAndKeepsCaKeyPrivate) {
  Standin first;
  std::string line = readText(first.dir.path / "stdout.txt");
  ASSERT_EQ(line.rfind("READY {", 0), 0u) << line;
  auto ready = nlohmann::json::parse(line.substr(6));
  EXPECT_EQ(ready["port"], first.port);
  EXPECT_EQ(ready["caFile"], first.caFile.string());
  EXPECT_EQ(ready["url"], first.url());
  EXPECT_EQ(fs::status(first.dir.path / "state" / "ca-key.pem").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  auto verify = runProgram("openssl", {"verify", "-CAfile", first.caFile.string(), first.caFile.string()});
  EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
}

// Every package the platform would refuse is refused with its reason, and
// nothing is installed; the good ones install under the key's ID.
TEST_F(PlatformStandin, ImportChecksThePackage) {
  TempDir dir;
  const std::string loaderManifest = R"({
  "config": {"html": "html/config.html", "js": ["js/config.js"]},
  "description": {"en": "loader", "ja": "ローダー"},
  "desktop": {"js": ["js/desktop.js"]},
  "icon": "icon.png",
  "manifest_version": 1,
  "name": {"en": "[DEV] x", "ja": "[DEV] x"},
  "type": "APP",
  "version": 1
})";
  struct Case {
    std::string name;
    fs::path folder;
    std::vector<std::string> tweaks;
    std::string refusal;  // "" = installs
  };
  const std::vector<Case> cases = {
      {"flipped SIGNATURE byte", pluginFolder(dir, "p1", kManifest), {"flip-signature"}, "INVALID_SIGNATURE"},
      {"PUBKEY of another key",
       pluginFolder(dir, "p2", kManifest),
       {"pubkey=" + otherKey_.string()},
       "INVALID_SIGNATURE"},
      {"manifest names a missing script",
       pluginFolder(dir, "p3", kManifest, "js/desktop.js"),
       {},
       "FILE_NOT_FOUND_IN_PACKAGE"},
      {"manifest names a missing icon",
       pluginFolder(dir, "p4", kManifest, "icon.png"),
       {},
       "FILE_NOT_FOUND_IN_PACKAGE"},
      {"manifest names a missing settings page",
       pluginFolder(dir, "p5", kManifest, "html/config.html"),
       {},
       "FILE_NOT_FOUND_IN_PACKAGE"},
      {"manifest names a missing style sheet",
       pluginFolder(dir, "p6", kManifest, "css/config.css"),
       {},
       "FILE_NOT_FOUND_IN_PACKAGE"},
      {"no manifest", pluginFolder(dir, "p7", ""), {}, "INVALID_MANIFEST"},
      {"manifest_version 2",
       pluginFolder(dir, "p8", replaced(kManifest, "\"manifest_version\": 1", "\"manifest_version\": 2")),
       {},
       "INVALID_MANIFEST"},
      {"type not APP",
       pluginFolder(dir, "p9", replaced(kManifest, "\"APP\"", "\"SPACE\"")),
       {},
       "INVALID_MANIFEST"},
      {"manifest not JSON", pluginFolder(dir, "p10", "{not json"), {}, "INVALID_MANIFEST"},
      {"fourth entry", pluginFolder(dir, "p11", kManifest), {"extra-entry"}, "INVALID_PACKAGE"},
      {"path escaping the plug-in",
       pluginFolder(dir, "p12", kManifest),
       {"inner-entry=../evil.js"},
       "INVALID_PACKAGE"},
      {"loader manifest with a numeric version", pluginFolder(dir, "p13", loaderManifest), {}, ""},
      {"production layout", pluginFolder(dir, "p14", kManifest), {}, ""},
  };
  Standin s;
  int installs = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path package = dir.path / (c.folder.filename().string() + ".zip");
    makePackage(c.folder, key_, package, c.tweaks);
    auto result = install(s, package);
    if (c.refusal.empty()) {
      ASSERT_TRUE(result) << result.error().text();
      EXPECT_EQ(result->id, pluginId_);
      EXPECT_EQ(result->version, ++installs);
      continue;
    }
    ASSERT_FALSE(result);
    std::string text = result.error().text();
    EXPECT_EQ(text.rfind("APIエラー: 400 Bad Request - ", 0), 0u) << text;
    EXPECT_NE(text.find("(" + c.refusal + ")"), std::string::npos) << text;
    EXPECT_EQ(s.getJson("/standin/plugins.json")["plugins"].size(), installs > 0 ? 1u : 0u);
  }
  // Something that is no ZIP at all.
  dir.write("garbage.zip", "PK\x03\x04 but not really");
  auto garbage = install(s, dir.path / "garbage.zip");
  ASSERT_FALSE(garbage);
  EXPECT_NE(garbage.error().text().find("INVALID_PACKAGE"), std::string::npos) << garbage.error().text();

  auto plugins = s.getJson("/standin/plugins.json")["plugins"];
  ASSERT_EQ(plugins.size(), 1u);
  EXPECT_EQ(plugins[0]["pluginId"], pluginId_);
  EXPECT_EQ(plugins[0]["version"], 2);
  EXPECT_EQ(plugins[0]["manifest"]["version"], "1.0.0") << "the last import's manifest is kept";
}

TEST_F(PlatformStandin, RecordPageLoadsInstalledPluginsFiles) {
  TempDir dir;
  fs::path package = dir.path / "plugin.zip";
  makePackage(pluginFolder(dir, "plugin", kManifest), key_, package);
  Standin s;
  ASSERT_TRUE(install(s, package));

  std::string page = s.get("/n/");
  EXPECT_NE(page.find("window.nimbase = {"), std::string::npos);
  EXPECT_NE(page.find("<link rel=\"stylesheet\" href=\"/n/plugins/" + pluginId_ + "/css/desktop.css\""),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<script src=\"/n/plugins/" + pluginId_ + "/js/desktop.js\""), std::string::npos);
  EXPECT_EQ(page.find("config.js"), std::string::npos) << "settings-page scripts stay off record pages";
  EXPECT_LT(page.find("nimbase.$PLUGIN_ID = \"" + pluginId_ + "\""),
            page.find("/n/plugins/" + pluginId_ + "/js/desktop.js"));

  long status = 0;
  EXPECT_EQ(s.get("/n/plugins/" + pluginId_ + "/js/desktop.js", &status), kDesktopJs);
  EXPECT_EQ(status, 200);
  s.get("/n/plugins/" + pluginId_ + "/js/nothing.js", &status);
  EXPECT_EQ(status, 404);
}

// What a browser on the platform sees: the plug-in's script runs, the show
// event reaches its handler, the header space gets the container once.
TEST_F(PlatformStandin, BrowserRunsPluginOnShowEvents) {
  auto chromium = sys::lookPath("chromium");
  if (!chromium) GTEST_SKIP() << "chromium not installed";
  TempDir dir;
  fs::path package = dir.path / "plugin.zip";
  makePackage(pluginFolder(dir, "plugin", kManifest), key_, package);
  Standin s;
  ASSERT_TRUE(install(s, package));

  struct Case {
    std::string path, event;
  };
  for (const Case& c :
       {Case{"/n/", "app.record.index.show"}, Case{"/n/?record=2", "app.record.detail.show"}}) {
    SCOPED_TRACE(c.path);
    // The stand-in's CA is not in the browser's store; this throwaway
    // profile accepts the local certificate.
    auto r =
        runProgram(*chromium, {"--headless", "--no-sandbox", "--disable-gpu", "--ignore-certificate-errors",
                               "--user-data-dir=" + (dir.path / "profile").string(),
                               "--virtual-time-budget=10000", "--dump-dom", s.url() + c.path});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("data-nimbase-shown=\"" + c.event + "\""), std::string::npos) << r.out;
    auto at = r.out.find("id=\"tavik-main-root\"");
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("id=\"tavik-main-root\"", at + 1), std::string::npos);
    EXPECT_NE(r.out.find("data-plugin=\"" + pluginId_ + "\""), std::string::npos);
    EXPECT_NE(r.out.find("data-config=\"{}\""), std::string::npos);
    EXPECT_NE(r.out.find("data-event=\"" + c.event + "\""), std::string::npos);
    EXPECT_NE(r.out.find("<h1>Hello from tavik!</h1>"), std::string::npos);
  }
}

}  // namespace
}  // namespace tavik::test
