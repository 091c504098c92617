// The development loader folder and loader.meta.json. The loader scripts run
// in a browser in tests/cli/vite_project_test.cpp.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <regex>
#include <set>

#include <nlohmann/json.hpp>

#include "generator/loader.hpp"
#include "support/loader_text.hpp"
#include "support/scoped_env.hpp"
#include "support/tavik_runner.hpp"

namespace tavik::generator {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// Dev ID first, prod ID second; writeLoader takes them as given, and the metadata test expects
// them back under pluginIds.dev and pluginIds.prod.
const PluginIds kIds{"abcdefghijklmnopabcdefghijklmnop", "ponmlkjihgfedcbaponmlkjihgfedcba"};

project::InitAnswers answers(bool desktop, bool mobile) {
  project::InitAnswers a;
  a.projectName = "p";
  a.pluginNameJa = "日本語名";
  a.pluginNameEn = "English <name>";
  a.framework = project::Framework::kReact;
  a.language = project::Language::kJavaScript;
  a.domain = "dev.nimbase.example";
  a.targetDesktop = desktop;
  a.targetMobile = mobile;
  return a;
}

using test::expectedLoaderScript;

// Lists only the direct children of the dev-plugin folder, without recursing; a set makes the
// comparison independent of directory order.
std::set<std::string> loaderFiles(const fs::path& project) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(project / ".tavik/managed/dev-plugin")) {
    names.insert(e.path().filename().string());
  }
  return names;
}

// Desktop only: keys come out sorted alphabetically at two-space indent with no trailing newline,
// both names get a "[DEV] " prefix, and "version" is the integer 1 rather than the "0.5.1" passed
// in.
TEST(Loader, ManifestBytesForTheDesktopTarget) {
  TempDir project;
  ASSERT_TRUE(writeLoader(project.path, answers(true, false), "0.5.1", kIds));
  EXPECT_EQ(project.read(".tavik/managed/dev-plugin/manifest.json"),
            "{\n"
            "  \"config\": {\n"
            "    \"html\": \"config.html\",\n"
            "    \"js\": [\n"
            "      \"config-loader.js\"\n"
            "    ]\n"
            "  },\n"
            "  \"description\": {\n"
            "    \"en\": \"tavik development loader plugin\",\n"
            "    \"ja\": \"tavik開発用ローダープラグイン\"\n"
            "  },\n"
            "  \"desktop\": {\n"
            "    \"js\": [\n"
            "      \"desktop.js\"\n"
            "    ]\n"
            "  },\n"
            "  \"icon\": \"icon.png\",\n"
            "  \"manifest_version\": 1,\n"
            "  \"name\": {\n"
            "    \"en\": \"[DEV] English \\u003cname\\u003e\",\n"
            "    \"ja\": \"[DEV] 日本語名\"\n"
            "  },\n"
            "  \"type\": \"APP\",\n"
            "  \"version\": 1\n"
            "}");
  // desktop.js and main-loader.js appear but mobile.js does not; config-loader.js, config.html and
  // icon.png are written in every case tested in this file.
  EXPECT_EQ(loaderFiles(project.path),
            (std::set<std::string>{"manifest.json", "desktop.js", "main-loader.js", "config-loader.js",
                                   "config.html", "icon.png"}));
}

// Target flags, the exact file set expected in dev-plugin, and whether the manifest should hold a
// desktop or a mobile key.
struct TargetCase {
  bool desktop, mobile;
  std::set<std::string> files;
  bool manifestDesktop, manifestMobile;
};

// Lets gtest print a case readably in failure reports; only the two flags are shown.
void PrintTo(const TargetCase& c, std::ostream* os) {
  *os << "desktop=" << c.desktop << " mobile=" << c.mobile;
}

class LoaderTargets : public ::testing::TestWithParam<TargetCase> {};

// config-loader.js must always equal the "config" loader text, and each target script in the
// expected set must equal the "main" one; scripts not expected are not read.
TEST_P(LoaderTargets, WritesOnlyTheChosenTargetScripts) {
  const TargetCase& c = GetParam();
  TempDir project;
  ASSERT_TRUE(writeLoader(project.path, answers(c.desktop, c.mobile), "0.5.1", kIds));
  EXPECT_EQ(loaderFiles(project.path), c.files);
  auto manifest = nlohmann::json::parse(project.read(".tavik/managed/dev-plugin/manifest.json"));
  EXPECT_EQ(manifest.contains("desktop"), c.manifestDesktop);
  EXPECT_EQ(manifest.contains("mobile"), c.manifestMobile);
  EXPECT_TRUE(manifest["version"].is_number_integer());
  EXPECT_EQ(project.read(".tavik/managed/dev-plugin/config-loader.js"), expectedLoaderScript("config"));
  for (const char* script : {"desktop.js", "mobile.js", "main-loader.js"}) {
    if (c.files.count(script) != 0) {
      EXPECT_EQ(project.read(std::string(".tavik/managed/dev-plugin/") + script),
                expectedLoaderScript("main"));
    }
  }
}

// Mobile only, both, and neither; desktop only is covered by ManifestBytesForTheDesktopTarget.
// With neither target, no main-loader.js is written and the manifest has no desktop or mobile key.
INSTANTIATE_TEST_SUITE_P(
    Targets, LoaderTargets,
    ::testing::Values(
        TargetCase{
            false,
            true,
            {"manifest.json", "mobile.js", "main-loader.js", "config-loader.js", "config.html", "icon.png"},
            false,
            true},
        TargetCase{true,
                   true,
                   {"manifest.json", "desktop.js", "mobile.js", "main-loader.js", "config-loader.js",
                    "config.html", "icon.png"},
                   true,
                   true},
        TargetCase{
            false, false, {"manifest.json", "config-loader.js", "config.html", "icon.png"}, false, false}),
    [](const auto& info) {
      // For example, desktop and mobile both true gives "DesktopMobile", and both false gives
      // "None", so each name is non-empty and unique.
      return std::string(info.param.desktop ? "Desktop" : "") + (info.param.mobile ? "Mobile" : "") +
             (!info.param.desktop && !info.param.mobile ? "None" : "");
    });

// With both plug-in names empty, each language falls back to the project name "p", still with the
// "[DEV] " prefix.
TEST(Loader, EmptyPluginNamesFallBackToTheProjectName) {
  TempDir project;
  project::InitAnswers a = answers(true, false);
  a.pluginNameJa.clear();
  a.pluginNameEn.clear();
  ASSERT_TRUE(writeLoader(project.path, a, "0.5.1", kIds));
  auto manifest = nlohmann::json::parse(project.read(".tavik/managed/dev-plugin/manifest.json"));
  EXPECT_EQ(manifest["name"], (nlohmann::json{{"en", "[DEV] p"}, {"ja", "[DEV] p"}}));
}

// With no src/config/index.html and no icon.png, the settings page is a bare config-root div, and
// a new icon is written into the project as well as copied to the folder; bytes 1 to 3 of a PNG
// file read "PNG".
TEST(Loader, SettingsPageAndIconComeFromTheProjectOrDefaults) {
  TempDir bare;
  ASSERT_TRUE(writeLoader(bare.path, answers(true, false), "0.5.1", kIds));
  EXPECT_EQ(bare.read(".tavik/managed/dev-plugin/config.html"), "<div id=\"config-root\"></div>\n");
  ASSERT_TRUE(fs::exists(bare.path / "icon.png")) << "a lost icon is drawn anew in the project";
  EXPECT_EQ(bare.read(".tavik/managed/dev-plugin/icon.png"), bare.read("icon.png"));
  EXPECT_EQ(bare.read("icon.png").substr(1, 3), "PNG");

  // A project's own page and icon are copied byte for byte, with no check that the icon really is
  // a PNG.
  TempDir project;
  project.write("src/config/index.html", "<main id=\"config-root\">custom</main>\n");
  project.write("icon.png", "not really a png");
  ASSERT_TRUE(writeLoader(project.path, answers(true, false), "0.5.1", kIds));
  EXPECT_EQ(project.read(".tavik/managed/dev-plugin/config.html"),
            "<main id=\"config-root\">custom</main>\n");
  EXPECT_EQ(project.read(".tavik/managed/dev-plugin/icon.png"), "not really a png");
  struct stat st {};
  ASSERT_EQ(::stat((project.path / ".tavik/managed/dev-plugin/icon.png").c_str(), &st), 0);
  // The 07777 mask keeps the setuid, setgid and sticky bits too, so exactly 0644 is required.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(Loader, MetadataBytesAndReadBack) {
  TempDir project;
  ASSERT_TRUE(writeLoader(project.path, answers(false, true), "0.5.1", kIds));
  const std::string text = project.read(".tavik/managed/loader.meta.json");
  // Keys follow a fixed order rather than an alphabetic one, and entries use .jsx because the
  // project is React in JavaScript. A fraction is accepted only if it ends in a nonzero digit (at
  // most nine digits), matching the trimmed fraction. Group 1 captures the whole timestamp for
  // comparison after reading back.
  const std::regex layout(
      "\\{\n"
      "  \"schemaVersion\": 1,\n"
      "  \"tavikVersion\": \"0\\.5\\.1\",\n"
      "  \"generatedAt\": "
      "\"(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d{0,8}[1-9])?(Z|[+-]\\d\\d:\\d\\d))\",\n"
      "  \"dev\": \\{\n"
      "    \"origin\": \"https://localhost:3000\"\n"
      "  \\},\n"
      "  \"project\": \\{\n"
      "    \"name\": \"p\",\n"
      "    \"framework\": \"react\",\n"
      "    \"language\": \"javascript\"\n"
      "  \\},\n"
      "  \"targets\": \\{\n"
      "    \"desktop\": false,\n"
      "    \"mobile\": true\n"
      "  \\},\n"
      "  \"entries\": \\{\n"
      "    \"main\": \"/src/main/main\\.jsx\",\n"
      "    \"config\": \"/src/config/main\\.jsx\"\n"
      "  \\},\n"
      "  \"nimbase\": \\{\n"
      "    \"domain\": \"dev\\.nimbase\\.example\"\n"
      "  \\},\n"
      "  \"pluginIds\": \\{\n"
      "    \"dev\": \"abcdefghijklmnopabcdefghijklmnop\",\n"
      "    \"prod\": \"ponmlkjihgfedcbaponmlkjihgfedcba\"\n"
      "  \\},\n"
      "  \"files\": \\{\n"
      "    \"loaderZipPath\": \"\\.tavik/managed/dev-plugin\\.zip\",\n"
      "    \"loaderZipSha256\": \"\",\n"
      "    \"devKeyPath\": \"\\.tavik/keys/private\\.dev\\.ppk\",\n"
      "    \"prodKeyPath\": \"\\.tavik/keys/private\\.prod\\.ppk\",\n"
      "    \"certKeyPath\": \"\\.tavik/certs/localhost-key\\.pem\",\n"
      "    \"certCertPath\": \"\\.tavik/certs/localhost\\.pem\"\n"
      "  \\}\n"
      "\\}");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(text, m, layout)) << text;

  auto meta = loadLoaderMeta(project.path);
  ASSERT_TRUE(meta) << meta.error().text();
  EXPECT_EQ(meta->schemaVersion, 1);
  EXPECT_EQ(meta->generatedAt, m[1].str());
  EXPECT_EQ(meta->dev.origin, "https://localhost:3000");
  EXPECT_EQ(meta->entries.config, "/src/config/main.jsx");
  EXPECT_TRUE(meta->targets.mobile);
  EXPECT_FALSE(meta->targets.desktop);
  EXPECT_EQ(meta->pluginIds.dev, kIds.dev);
  EXPECT_EQ(meta->pluginIds.prod, kIds.prod);
  EXPECT_EQ(meta->files.certCertPath, ".tavik/certs/localhost.pem");
  // Reading the file and marshalling it again must give the same bytes, so the writer and
  // marshalLoaderMeta share one layout.
  EXPECT_EQ(marshalLoaderMeta(*meta), text) << "reading and writing back keeps every byte";
}

// Keys that are absent read as empty strings, false or 0 (schemaVersion 0 here), and unknown keys
// such as "extra" are ignored.
TEST(Loader, ReadingMetadataToleratesMissingAndUnknownKeysButNotBadJson) {
  TempDir project;
  project.write(".tavik/managed/loader.meta.json",
                R"({"pluginIds": {"dev": "aaaa"}, "extra": [1, 2], "targets": {"desktop": true}})");
  auto meta = loadLoaderMeta(project.path);
  ASSERT_TRUE(meta) << meta.error().text();
  EXPECT_EQ(meta->pluginIds.dev, "aaaa");
  EXPECT_EQ(meta->pluginIds.prod, "");
  EXPECT_EQ(meta->schemaVersion, 0);
  EXPECT_TRUE(meta->targets.desktop);
  EXPECT_EQ(meta->project.name, "");

  // Truncated JSON is an error, not an empty record.
  project.write(".tavik/managed/loader.meta.json", "{\"pluginIds\": ");
  EXPECT_FALSE(loadLoaderMeta(project.path));

  TempDir none;
  // A project with no metadata file at all fails with kNotFound, which callers can tell apart from
  // a parse error.
  auto missing = loadLoaderMeta(none.path);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(sys::ErrorKind::kNotFound));
}

// Key stand-ins: a "key" is the file's text and its ID a function of it.
sys::Result<std::string> loadKeyText(const fs::path& path) { return sys::readFile(path); }
// "broken" fails with the message the key-failure cases expect. Otherwise character i is added
// into slot i % 32 modulo 16, so the ID is 32 letters from a to p. For example, key "A" (65) gives
// slot 0 = 'a' + (0 + 65) % 16 = 'b', and the other slots stay 'a'.
sys::Result<std::string> idOfText(const std::string& key) {
  if (key == "broken") return sys::fail("cannot encode the public key");
  std::string id(32, 'a');
  for (std::size_t i = 0; i < key.size(); ++i)
    id[i % 32] = static_cast<char>('a' + (id[i % 32] - 'a' + key[i]) % 16);
  return id;
}

// generateLoader reads .tavik/keys/private.dev.ppk and private.prod.ppk with loadKeyText and turns
// each into an ID with idOfText; a second run with the same keys yields the same pair.
TEST(Loader, GenerateLoaderDerivesBothIdsFromTheKeysAndKeepsThemOnARerun) {
  TempDir project;
  project.write(".tavik/keys/private.dev.ppk", "development key");
  project.write(".tavik/keys/private.prod.ppk", "production key");
  ASSERT_TRUE(generateLoader(project.path, answers(true, true), "0.5.1", loadKeyText, idOfText));
  auto first = loadLoaderMeta(project.path);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->pluginIds.dev, *idOfText("development key"));
  EXPECT_EQ(first->pluginIds.prod, *idOfText("production key"));
  EXPECT_NE(first->pluginIds.dev, first->pluginIds.prod);

  ASSERT_TRUE(generateLoader(project.path, answers(true, true), "0.5.1", loadKeyText, idOfText));
  auto second = loadLoaderMeta(project.path);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->pluginIds.dev, first->pluginIds.dev);
  EXPECT_EQ(second->pluginIds.prod, first->pluginIds.prod);
}

// Each case breaks one step: reading the dev key, deriving the dev ID, reading the prod key,
// deriving the prod ID. The third case shows the dev key is handled before the prod key. Whatever
// fails, the dev-plugin folder exists but stays empty, and no loader.meta.json is written.
TEST(Loader, KeyFailuresStopBeforeAnythingButTheFolderIsWritten) {
  struct Case {
    const char* dev;  // nullptr: file missing
    const char* prod;
    const char* prefix;
  };
  for (const Case& c : {Case{nullptr, "prod", "開発用秘密鍵の読み込みに失敗: "},
                        Case{"broken", "prod", "プラグインIDの生成に失敗: cannot encode the public key"},
                        Case{"dev", nullptr, "本番用秘密鍵の読み込みに失敗: "},
                        Case{"dev", "broken", "プラグインIDの生成に失敗: cannot encode the public key"}}) {
    TempDir project;
    if (c.dev != nullptr) project.write(".tavik/keys/private.dev.ppk", c.dev);
    if (c.prod != nullptr) project.write(".tavik/keys/private.prod.ppk", c.prod);
    auto made = generateLoader(project.path, answers(true, true), "0.5.1", loadKeyText, idOfText);
    ASSERT_FALSE(made);
    // rfind(prefix, 0) == 0 is a starts-with test; after the read-failure prefixes, the text of
    // the underlying error is not pinned.
    EXPECT_EQ(made.error().text().rfind(c.prefix, 0), 0u) << made.error().text();
    EXPECT_TRUE(fs::is_directory(project.path / ".tavik/managed/dev-plugin"));
    EXPECT_TRUE(fs::is_empty(project.path / ".tavik/managed/dev-plugin"));
    EXPECT_FALSE(fs::exists(project.path / ".tavik/managed/loader.meta.json"));
  }
}

// The loader fetches its entry with a synchronous request (third argument false), evaluates it
// with indirect eval so it runs in global scope, and only then adds the Vite client script; the
// found positions prove that order.
TEST(Loader, ScriptFetchesSynchronouslyEvaluatesThenAddsViteClient) {
  const std::string script = loaderScript("config").value();
  EXPECT_EQ(script, expectedLoaderScript("config"));
  const auto open = script.find("request.open('GET', origin + '/config.js?t=' + t, false)");
  const auto eval = script.find("(0, eval)(request.responseText)");
  const auto client = script.find("client.src = origin + '/@vite/client'");
  ASSERT_NE(open, std::string::npos);
  ASSERT_NE(eval, std::string::npos);
  ASSERT_NE(client, std::string::npos);
  EXPECT_LT(open, eval);
  EXPECT_LT(eval, client);
  // The origin is inlined as a JavaScript string literal, not looked up at run time.
  EXPECT_NE(script.find("var origin = \"https://localhost:3000\";"), std::string::npos);
  EXPECT_EQ(loaderScript("main").value(), expectedLoaderScript("main"));
}

struct TimeCase {
  const char* tz;
  std::int64_t nanos;  // since the epoch
  const char* text;
};

// formatRfc3339Local uses the process's local zone, so TZ is set and tzset called before each
// case; ScopedEnv restores TZ when the block ends, and the final tzset reloads it. The fraction is
// trimmed, so .120000000 becomes .12 and a single nanosecond keeps all nine digits. St_Johns shows
// a half-hour offset: 22:13:20 UTC becomes 18:43:20-03:30.
TEST(Loader, GeneratedAtIsRfc3339LocalTimeWithTrimmedFraction) {
  {
    test::ScopedEnv tz;
    for (const TimeCase& c : {
             TimeCase{"UTC", 1'700'000'000'000'000'000, "2023-11-14T22:13:20Z"},
             TimeCase{"UTC", 1'700'000'000'120'000'000, "2023-11-14T22:13:20.12Z"},
             TimeCase{"UTC", 1'700'000'000'000'000'001, "2023-11-14T22:13:20.000000001Z"},
             TimeCase{"Asia/Tokyo", 1'700'000'000'500'000'000, "2023-11-15T07:13:20.5+09:00"},
             TimeCase{"America/St_Johns", 1'700'000'000'000'000'000, "2023-11-14T18:43:20-03:30"},
         }) {
      tz.set("TZ", c.tz);
      ::tzset();
      const std::chrono::system_clock::time_point moment{
          std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(c.nanos))};
      EXPECT_EQ(formatRfc3339Local(moment), c.text) << c.tz;
    }
  }
  ::tzset();  // the zone of the restored environment
}

}  // namespace
}  // namespace tavik::generator
