// `tavik build` with real Vite builds of a React/TypeScript project: the
// plug-in folder, the production manifest and the package, checked by the
// platform stand-in. A production build driven by flags, and a preview build
// whose mode and version are answered through a pseudo-terminal. Each Vite
// build is checked for everything it shows, since builds are slow.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <regex>
#include <set>

#include <nlohmann/json.hpp>

#include "support/plugin_project.hpp"
#include "support/pty_session.hpp"
#include "sys/files/files.hpp"

namespace tavik::test {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kProbe = "\nconsole.log('tavik-probe');\n";

std::set<std::string> listDir(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    names.insert(e.path().filename().string() + (e.is_directory() ? "/" : ""));
  }
  return names;
}

std::set<std::string> listFiles(const json& installed) {
  std::set<std::string> files;
  for (const auto& f : installed["files"]) files.insert(f.get<std::string>());
  return files;
}

// Readable output has indented lines; minified output none (licence
// comments, which minification keeps, are not indented).
bool indented(const std::string& code) { return std::regex_search(code, std::regex("\n(\t|  )")); }

mode_t modeOf(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

json readJson(const fs::path& p) { return json::parse(readText(p)); }
void writeJson(const fs::path& p, const json& j) { ASSERT_TRUE(sys::writeFileAtomic(p, j.dump(2))); }

void replaceIn(const fs::path& p, const std::string& from, const std::string& to) {
  std::string text = readText(p);
  auto at = text.find(from);
  ASSERT_NE(at, std::string::npos) << p << " lacks " << from;
  text.replace(at, from.size(), to);
  ASSERT_TRUE(sys::writeFileAtomic(p, text));
}

class BuildWithVite : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!standinAvailable()) GTEST_SKIP() << "platform-standin not built";
  }
  TempDir tmp;
  TempDir runtime;
};

// Desktop only, no style sheets, no settings-page HTML, no icon, both licence
// files, an earlier package in dist, and a manifest with a name that needs
// cleaning, an extra desktop script, top-level required_params and extra keys.
TEST_F(BuildWithVite, ProductionBuildArrangesAndSignsThePluginFolder) {
  PluginProjectOptions options;
  options.mobile = false;
  auto project = makePluginProject(tmp.path / "p", options);
  ASSERT_FALSE(HasFatalFailure());
  const fs::path dir = project.dir;

  json manifest = readJson(dir / ".tavik/manifest.json");
  manifest["name"]["en"] = "My Plugin!";
  manifest["version"] = "1.2.3";
  manifest["desktop"]["js"].push_back("https://cdn.example/extra.js");
  manifest["required_params"] = json::array({"apiKey"});
  manifest["config"]["extra"] = true;
  manifest["homepage_url"] = {{"en", "https://example.com"}};
  manifest["x-custom"] = 7;
  writeJson(dir / ".tavik/manifest.json", manifest);
  const std::string manifestBytes = readText(dir / ".tavik/manifest.json");

  for (const char* entry : {"src/main/main.tsx", "src/config/main.tsx"}) {
    replaceIn(dir / entry, "import './style.css';", "");
  }
  replaceIn(dir / "src/main/main.tsx", "  nimbase.events.on(", std::string(kProbe) + "  nimbase.events.on(");
  fs::remove(dir / "src/config/index.html");
  fs::remove(dir / "icon.png");
  tmp.write("p/LICENSE", "MIT\n");
  tmp.write("p/LICENSE.txt", "other\n");
  tmp.write("p/dist/Old-prod-v0.9.0.zip", "old");

  auto r = tavik(dir, isolatedEnvironment(runtime.path), {"build", "--mode", "prod", "--skip-version"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const fs::path package = dir / "dist/My_Plugin-prod-v1.2.3.zip";
  EXPECT_EQ(r.out, "→ 本番ビルドを開始...\n\n\n✓ ビルド完了!\n\nPlugin ID:\n  " + project.prodId +
                       "\n\n出力ファイル:\n  " + package.string() + "\n\n");
  EXPECT_EQ(r.err, "");

  // dist: Vite's outputs are gone; the new package has its record beside it,
  // and a .zip that is no package of this key (it cannot even be read) is
  // never taken for an earlier build of it.
  EXPECT_EQ(listDir(dir / "dist"),
            (std::set<std::string>{"plugin/", "My_Plugin-prod-v1.2.3.zip",
                                   "My_Plugin-prod-v1.2.3.zip.inputs.json", "Old-prod-v0.9.0.zip"}));
  const fs::path plugin = dir / "dist/plugin";
  EXPECT_EQ(listDir(plugin),
            (std::set<std::string>{"js/", "css/", "html/", "manifest.json", "icon.png", "LICENSE"}));
  EXPECT_EQ(listDir(plugin / "js"), (std::set<std::string>{"desktop.js", "config.js"}));
  EXPECT_TRUE(listDir(plugin / "css").empty());
  EXPECT_EQ(readText(plugin / "html/config.html"), "<div id=\"config-root\"></div>\n");
  EXPECT_EQ(fs::file_size(plugin / "html/config.html"), 29u);
  EXPECT_EQ(readText(plugin / "LICENSE"), "MIT\n");
  EXPECT_EQ(modeOf(plugin / "js/desktop.js"), 0644);
  EXPECT_EQ(modeOf(plugin / "css"), 0755);
  // Minified without console calls.
  const std::string desktop = readText(plugin / "js/desktop.js");
  EXPECT_EQ(desktop.find("tavik-probe"), std::string::npos);
  EXPECT_FALSE(indented(desktop)) << "not minified";

  // The icon was generated at the project root and packaged.
  ASSERT_TRUE(fs::exists(dir / "icon.png"));
  EXPECT_EQ(readText(dir / "icon.png"), readText(plugin / "icon.png"));
  EXPECT_EQ(readText(dir / ".tavik/manifest.json"), manifestBytes);

  json prod = readJson(plugin / "manifest.json");
  EXPECT_EQ(prod["desktop"], json({{"js", {"js/desktop.js"}}}));
  EXPECT_FALSE(prod.contains("mobile"));
  EXPECT_FALSE(prod.contains("required_params"));
  EXPECT_EQ(prod["config"],
            json({{"html", "html/config.html"}, {"js", {"js/config.js"}}, {"required_params", {"apiKey"}}}));
  EXPECT_EQ(prod["name"], manifest["name"]);
  EXPECT_EQ(prod["version"], "1.2.3");
  EXPECT_EQ(prod["homepage_url"], manifest["homepage_url"]);
  EXPECT_EQ(prod["x-custom"], 7);
  EXPECT_EQ(prod["icon"], manifest["icon"]);

  Standin standin;
  json installed = installPackage(standin, package);
  ASSERT_FALSE(installed.is_null());
  EXPECT_EQ(installed["pluginId"], project.prodId);
  EXPECT_EQ(listFiles(installed), (std::set<std::string>{"manifest.json", "icon.png", "js/desktop.js",
                                                         "js/config.js", "html/config.html", "LICENSE"}));
}

// Mode and version answered through a terminal: the preview build of both
// screens with style sheets, the patch version written into the manifest and
// into both version fields of package.json, the settings page copied byte for
// byte, and the package installed under the development plug-in ID.
TEST_F(BuildWithVite, PreviewBuildWithVersionQuestion) {
  auto project = makePluginProject(tmp.path / "p");
  ASSERT_FALSE(HasFatalFailure());
  const fs::path dir = project.dir;

  json manifest = readJson(dir / ".tavik/manifest.json");
  manifest["version"] = "1.4.9";
  manifest["config"]["required_params"] = json::array({"token"});
  manifest["required_params"] = json::array({"ignored"});
  writeJson(dir / ".tavik/manifest.json", manifest);

  std::string packageJson = readText(dir / "package.json");
  auto at = packageJson.find("\"version\": \"1.0.0\"");
  ASSERT_NE(at, std::string::npos);
  packageJson.replace(at, 18, "\"version\":\"1.4.9\",\n  \"nested\": { \"version\" :  \"0.0.1\" }");
  ASSERT_TRUE(sys::writeFileAtomic(dir / "package.json", packageJson));
  std::string expectedPackageJson = packageJson;
  expectedPackageJson.replace(expectedPackageJson.find("\"1.4.9\""), 7, "\"1.4.10\"");
  expectedPackageJson.replace(expectedPackageJson.find("\"0.0.1\""), 7, "\"1.4.10\"");

  const std::string html = "<div id=\"config-root\" class=\"x\">設定</div>";  // no final line feed
  tmp.write("p/src/config/index.html", html);
  tmp.write("p/LICENSE.txt", "text licence\n");
  replaceIn(dir / "src/main/main.tsx", "  nimbase.events.on(", std::string(kProbe) + "  nimbase.events.on(");

  auto terminal = tavikOnTerminal(dir, isolatedEnvironment(runtime.path), {"build"});
  PtySession& s = *terminal;
  ASSERT_TRUE(s.expect("ビルドモードを選択")) << s.plainOutput();
  ASSERT_TRUE(s.expect("プレビルド (minifyなし + console残す + 名前に[開発]付与)")) << s.plainOutput();
  s.send(PtySession::kDown);
  s.send(PtySession::kEnter);
  ASSERT_TRUE(s.expect("1.4.9")) << s.plainOutput();
  for (const char* option : {"現在のまま (1.4.9)", "パッチ更新 (1.4.10)", "マイナー更新 (1.5.0)",
                             "メジャー更新 (2.0.0)", "カスタム入力"}) {
    ASSERT_TRUE(s.expect(option)) << option << "\n" << s.plainOutput();
  }
  s.send(PtySession::kDown);
  s.send(PtySession::kEnter);
  ASSERT_EQ(s.wait(300s), 0) << s.plainOutput();
  const std::string out = stripAnsi(s.output());
  const fs::path package = dir / "dist/Sample-pre-v1.4.10.zip";
  EXPECT_NE(out.find("現在のバージョン: 1.4.9"), std::string::npos) << out;
  EXPECT_NE(out.find("✓ バージョンを更新: 1.4.9 → 1.4.10"), std::string::npos) << out;
  EXPECT_NE(out.find("→ プレビルドを開始... (minifyなし, console残す, 名前に[開発]付与)"), std::string::npos)
      << out;
  EXPECT_NE(out.find("✓ プレビルド完了!"), std::string::npos) << out;
  EXPECT_NE(out.find("Plugin ID:\r\n  " + project.devId + "\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("出力ファイル:\r\n  " + package.string() + "\r\n"), std::string::npos) << out;

  // The version is rewritten in place; everything else in package.json stays.
  EXPECT_EQ(readText(dir / "package.json"), expectedPackageJson);
  json saved = readJson(dir / ".tavik/manifest.json");
  EXPECT_EQ(saved["version"], "1.4.10");
  EXPECT_EQ(saved["name"], manifest["name"]);

  const fs::path plugin = dir / "dist/plugin";
  ASSERT_TRUE(fs::exists(package));
  EXPECT_EQ(listDir(plugin / "js"), (std::set<std::string>{"desktop.js", "mobile.js", "config.js"}));
  EXPECT_EQ(listDir(plugin / "css"), (std::set<std::string>{"desktop.css", "mobile.css", "config.css"}));
  EXPECT_EQ(readText(plugin / "html/config.html"), html);
  const std::string desktop = readText(plugin / "js/desktop.js");
  EXPECT_NE(desktop.find("tavik-probe"), std::string::npos) << "console call dropped";
  EXPECT_TRUE(indented(desktop)) << "minified";
  EXPECT_EQ(desktop, readText(plugin / "js/mobile.js"));

  json prod = readJson(plugin / "manifest.json");
  EXPECT_EQ(prod["name"]["ja"], "[開発] サンプル");
  EXPECT_EQ(prod["name"]["en"], "[DEV] Sample");
  EXPECT_EQ(prod["version"], "1.4.10");
  EXPECT_EQ(prod["desktop"], json({{"js", {"js/desktop.js"}}, {"css", {"css/desktop.css"}}}));
  EXPECT_EQ(prod["mobile"], json({{"js", {"js/mobile.js"}}, {"css", {"css/mobile.css"}}}));
  EXPECT_EQ(prod["config"], json({{"html", "html/config.html"},
                                  {"js", {"js/config.js"}},
                                  {"css", {"css/config.css"}},
                                  {"required_params", {"token"}}}));
  EXPECT_FALSE(prod.contains("required_params"));

  Standin standin;
  json installed = installPackage(standin, package);
  ASSERT_FALSE(installed.is_null());
  EXPECT_EQ(installed["pluginId"], project.devId);
  EXPECT_EQ(listFiles(installed),
            (std::set<std::string>{"manifest.json", "icon.png", "js/desktop.js", "js/mobile.js",
                                   "js/config.js", "css/desktop.css", "css/mobile.css", "css/config.css",
                                   "html/config.html", "LICENSE.txt"}));
}

}  // namespace
}  // namespace tavik::test
