// `tavik upgrade` on fixture projects: what it lists, asks, backs up and
// rewrites; a stand-in package manager on PATH records or fails the install,
// and one project of an earlier release goes through the real npm and Vite.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include "generator/eslint.hpp"
#include "generator/key.hpp"
#include "generator/project.hpp"
#include "generator/vite_config.hpp"
#include "settings/config.hpp"
#include "support/generated_project.hpp"
#include "support/init_fixture.hpp"
#include "support/process_watch.hpp"
#include "support/project_values.hpp"
#include "support/pty_session.hpp"
#include "support/settings_file.hpp"
#include "support/tavik_runner.hpp"
#include "sys/files/files.hpp"

namespace tavik::test {
namespace {

using json = nlohmann::json;

// The warning that a command prints on stderr while the project is outdated; the last test expects
// it before the upgrade and no longer after it.
const char* const kStaleWarning = "プロジェクトの設定が古くなっています。";

// The settings of a project with nothing outdated. They are rendered once into kCurrentConfig, and
// layCurrent writes that text into every fixture.
const SettingsFile kCurrent = {.devDomain = "acme.nimbase.example", .devUsername = ""};
const std::string kCurrentConfig = settingsText(kCurrent);
// A package.json with nothing to upgrade: it already has the typecheck script a TypeScript project
// gets, plus Vite ^8 and plugin-react ^6. Tests compare rewritten files with it byte for byte, and
// withVite7 relies on its exact spacing of `"vite": "^8.0.0"`.
const char* const kCurrentPackage = R"({
  "name": "sample",
  "scripts": {
    "typecheck": "tsc --noEmit"
  },
  "dependencies": {
    "react": "^18.3.0"
  },
  "devDependencies": {
    "@vitejs/plugin-react": "^6.0.0",
    "vite": "^8.0.0"
  }
})";
// A manifest that is already in the standard key order; layCurrent notes that upgrade lists the
// manifest item whenever a manifest exists.
const char* const kManifest =
    R"({"version": "1.0.0", "manifest_version": 1, "type": "APP", "icon": "icon.png"})";

// A project folder, a stand-in npm that records its calls (and fails when
// NPM_STUB_FAIL is set), and no credential store.
struct UpgradeFixture {
  // The folder that tavik runs in; tests read and write project files relative to it.
  TempDir project;
  TempDir tools;
  // The home directory passed to isolatedEnvironment, so no settings or credentials of the machine
  // running the tests reach the child.
  TempDir runtime;

  // Besides the four package managers, a fifth stub called "evil" is put on PATH. A test names it
  // in the settings and checks that it never ran, even though it could be found.
  UpgradeFixture() {
    writeFakePackageManagers(tools.path / "bin", tools.path / "calls.log",
                             {"npm", "pnpm", "yarn", "bun", "evil"});
  }
  // The isolated environment with the stand-in package managers first on the
  // search path, which do not fail unless told to.
  ChildEnvironment env() const {
    // Starts from the isolated environment rooted at the runtime folder; the PATH and
    // NPM_STUB_FAIL changes below are the only additions.
    ChildEnvironment e = isolatedEnvironment(runtime.path);
    // The stub folder goes first so that "npm install" resolves to the recording stub, not a real
    // npm later on PATH.
    e.set["PATH"] = (tools.path / "bin").string() + ":" + std::getenv("PATH");
    // Keeps an NPM_STUB_FAIL exported by the outer shell from making the stub fail;
    // AFailedInstallIsOnlyAWarning sets it deliberately through RunOptions.
    e.unset.push_back("NPM_STUB_FAIL");
    return e;
  }
  // Through pipes, without colour.
  RunOptions options() const {
    RunOptions o = runOptions(project.path, env());
    // Tests match the output as exact text, so colour escape codes must not appear in it.
    o.env["NO_COLOR"] = "1";
    return o;
  }
  // Returns one line per stub call, such as "npm install in /tmp/x\n". It returns an empty string
  // when no stub ran, because the log file only exists after the first call.
  std::string calls() const {
    auto log = tools.path / "calls.log";
    // Tests compare against "" to show that nothing was installed.
    return fs::exists(log) ? readText(log) : "";
  }

  // A react/TypeScript project on which nothing is outdated but the manifest
  // (always listed when present).
  void layCurrent() const {
    // The settings as kCurrent renders them; tests overwrite this file to make the schema, package
    // manager or passwords outdated.
    project.write(".tavik/config.json", kCurrentConfig);
    // The config the generator renders for react/TypeScript is what upgrade treats as current;
    // tests replace it with fragments to trigger each vite.config.ts item.
    project.write(
        ".tavik/vite.config.ts",
        generator::renderViteConfig(test::framework("react"), test::language("typescript")).value());
    // Present by default, so most cases also expect the manifest item to be listed.
    project.write(".tavik/manifest.json", kManifest);
    // Package.json already at the current versions and with the typecheck script.
    project.write("package.json", kCurrentPackage);
    // Its presence alone makes the project TypeScript; the framework test removes it to get
    // JavaScript.
    project.write("tsconfig.json", "{}");
    // An ESLint config is present, so no "generate eslint.config.js" item appears unless a test
    // removes it.
    project.write("eslint.config.js", "export default []\n");
    // The generated files that init writes; only their presence counts here.
    project.write(".tavik/certs/localhost.pem", "cert");
    // Placeholder certificate and key files; their contents are never read, but without them
    // upgrade would list certificate generation.
    project.write(".tavik/certs/localhost-key.pem", "key");
    // Without these managed files upgrade would offer to regenerate the loader (see
    // OldProjectGetsTheDesktopAndItsGeneratedFilesBack).
    project.write(".tavik/managed/loader.meta.json", "{}");
    project.write(".tavik/managed/dev-plugin/manifest.json", "{}");
  }
  // Replaces (or with nullopt removes) project files.
  void change(const std::map<std::string, std::optional<std::string>>& files) const {
    // Entries are applied in the map's key order; each path is handled on its own, so that order
    // does not matter.
    for (const auto& [path, content] : files) {
      // Removing first means a nullopt leaves the path absent, and an existing symbolic link is
      // deleted rather than written through. A path that does not exist is not an error for
      // fs::remove.
      fs::remove(project.path / path);
      // A nullopt entry stops after the removal; an empty string writes an empty file, which is
      // how yarn.lock and entry files are made.
      if (content) project.write(path, *content);
    }
  }
  // Lists the top-level backup folders that upgrade created, plus any a test created itself.
  std::vector<fs::path> backups() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(project.path)) {
      // Only direct children of the project are checked, and the match is on the name prefix only.
      if (e.path().filename().string().starts_with(".tavik-backup-")) out.push_back(e.path());
    }
    // Sorting gives a fixed order, so backups()[0] is the same folder on every call when only one
    // exists.
    std::sort(out.begin(), out.end());
    return out;
  }
};

// The numbered list as printed.
std::string listText(const std::vector<std::string>& items) {
  // For items {"A", "B"} the result is "以下の更新が検出されました:\n\n  1. A\n  2. B\n\n"; numbering starts at
  // 1 and follows the vector's order.
  std::string s = "以下の更新が検出されました:\n\n";
  // The order of items matters: the list must match upgrade's output in the order it prints.
  for (size_t i = 0; i < items.size(); ++i) s += "  " + std::to_string(i + 1) + ". " + items[i] + "\n";
  return s + "\n";
}

// The execution part: each step's label with its check mark; "install"
// stands for the package install with its empty lines around it.
std::string stepsText(const std::vector<std::string>& steps) {
  // For {"x", "install"} the result is the header, then "  x ✓\n", then "\n\n", then the closing
  // lines. The text stops at the backup heading because the folder path printed after it differs
  // from run to run.
  std::string s = "→ 更新を実行中...\n\n";
  // An install prints its own blank lines and no check mark, so "install" turns into two newlines
  // instead of a labelled line.
  for (const auto& step : steps) s += step == "install" ? "\n\n" : "  " + step + " ✓\n";
  return s + "\n✓ プロジェクトを更新しました\n\n→ バックアップは以下にあります:\n";
}

// Turns every `"vite": "^8.0.0"` into `"vite": "^7.0.0"`. In kCurrentPackage the match starts with
// the quote before vite; the 9 characters `"vite": "` are skipped and the 6 characters `^8.0.0`
// are replaced.
std::string withVite7(std::string text) {
  // The loop searches from the start again after each replacement; replaced text no longer
  // matches, so the loop ends once every occurrence is changed.
  for (size_t at; (at = text.find("\"vite\": \"^8.0.0\"")) != std::string::npos;)
    text.replace(at + 9, 6, "^7.0.0");
  return text;
}

// The exact item texts of upgrade's list; listText and the substring searches compare them
// character for character.
const std::string kItemSchema = "config.json のスキーマバージョンを更新 (v0 → v1)";
const std::string kItemEslint = "eslint.config.js を生成";
const std::string kItemVite7 = "vite.config.ts を Vite 7 対応版に更新";
const std::string kItemVite8 =
    "vite.config.ts を Vite 8 対応版に更新 (rollupOptions → rolldownOptions, esbuild → oxc)";
const std::string kItemBrowser = "vite.config.ts に browser: false パッチを追加 (Vite 8/Rolldown 互換)";
const std::string kItemGuard =
    "vite.config.ts を更新 (開発サーバーが .tavik/・.env・鍵ファイルを配信しないようにする)";
const std::string kItemHmr =
    "vite.config.ts を更新 (tavik dev --hmr のホットモジュールリプレースメントに対応)";
const std::string kItemUserConfig = "vite.config.ts を更新 (プロジェクト直下の vite.config.ts を読み込む)";
const std::string kItemShareSettings =
    ".gitignore から .tavik/config.json を外す (設定を git でチームと共有)";
const std::string kItemPackages = "package.json の Vite 関連パッケージを v8 対応バージョンに更新";
const std::string kItemManifest = "manifest.json のプロパティ順序を標準化";

// Each case lays a current project, breaks one thing, and checks three points: the list names only
// that thing, the steps run only for it, and a second run finds it up to date.
TEST(Upgrade, ListsWhatIsOutdatedAndDoesOnlyThat) {
  // files are applied over layCurrent with change(); items is the expected numbered list; steps
  // are the expected execution lines, with "install" standing for the package install.
  struct Case {
    std::string name;
    std::map<std::string, std::optional<std::string>> files;
    std::vector<std::string> items;
    std::vector<std::string> steps;
  };
  // Settings that already have schemaVersion 1 but no packageManager, so only the package manager
  // item should be listed.
  const std::string noPm = R"({"schemaVersion": 1, "nimbase": {"dev": {"domain": "a.example"}}})";
  // The vite.config.ts bodies are fragments that hold only the words upgrade looks for. For
  // example, patchBrowserFalse, denyProtectedFiles and TAVIK_HMR together leave only the
  // user-config item, and handleHotUpdate yields the Vite 7 item even next to esbuild. Cases that
  // delete the manifest expect no manifest item. The last case writes `"vite":"^7.0.0"` without a
  // space, which upgrade does not report, so the project counts as up to date.
  const Case cases[] = {
      {"only the manifest", {}, {kItemManifest}, {"manifest.json を標準化中..."}},
      {"only the settings",
       {{".tavik/config.json", R"({"nimbase": {"dev": {"domain": "a.example"}}, "packageManager": "npm"})"},
        {".tavik/manifest.json", std::nullopt}},
       {kItemSchema},
       {"config.json を更新中..."}},
      {"no package manager, yarn lock file",
       {{".tavik/config.json", noPm}, {"yarn.lock", ""}, {".tavik/manifest.json", std::nullopt}},
       {"config.json に packageManager フィールドを追加 (yarn)"},
       {"config.json を更新中..."}},
      {"no ESLint configuration",
       {{"eslint.config.js", std::nullopt}},
       {kItemEslint, kItemManifest},
       {"eslint.config.js を生成中...", "manifest.json を標準化中..."}},
      {"handleHotUpdate",
       {{".tavik/vite.config.ts", "export default { handleHotUpdate() {}, esbuild: {} }"}},
       {kItemVite7, kItemManifest},
       {"vite.config.ts を更新中...", "manifest.json を標準化中..."}},
      {"esbuild",
       {{".tavik/vite.config.ts", "patchBrowserFalse; export default { esbuild: {} }"}},
       {kItemVite8, kItemManifest},
       {"vite.config.ts を更新中...", "manifest.json を標準化中..."}},
      {"rollupOptions",
       {{".tavik/vite.config.ts", "export default { build: { rollupOptions: {} } }"}},
       {kItemVite8, kItemManifest},
       {"vite.config.ts を更新中...", "manifest.json を標準化中..."}},
      {"no browser patch",
       {{".tavik/vite.config.ts", "export default {}"}},
       {kItemBrowser, kItemManifest},
       {"vite.config.ts を更新中...", "manifest.json を標準化中..."}},
      {"dev server without the file guard",
       {{".tavik/vite.config.ts",
         "patchBrowserFalse; export default { server: { cors: true, headers: { "
         "'Access-Control-Allow-Origin': "
         "'*' } } }"}},
       {kItemGuard, kItemManifest},
       {"vite.config.ts を更新中...", "manifest.json を標準化中..."}},
      {"dev server without hot module replacement",
       {{".tavik/vite.config.ts", "patchBrowserFalse; server.middlewares.use(denyProtectedFiles)"}},
       {kItemHmr, kItemManifest},
       {"vite.config.ts を更新中...", "manifest.json を標準化中..."}},
      {"no merge of the user's own Vite configuration",
       {{".tavik/vite.config.ts", "patchBrowserFalse; denyProtectedFiles; TAVIK_HMR"}},
       {kItemUserConfig, kItemManifest},
       {"vite.config.ts を更新中...", "manifest.json を標準化中..."}},
      {"settings file left out of git",
       {{".gitignore", "node_modules/\n.tavik/config.json\n"}},
       {kItemManifest, kItemShareSettings},
       {"manifest.json を標準化中...", ".gitignore を更新中..."}},
      {"TypeScript without the typecheck script",
       {{"package.json", R"({"dependencies": {"react": "^18.3.0"}, "devDependencies": {"vite": "^8.0.0"}})"}},
       {"package.json に typecheck スクリプトを追加 (tsc --noEmit)", kItemManifest},
       {"package.json に追加中...", "install", "manifest.json を標準化中..."}},
      {"old Vite packages",
       {{"package.json", withVite7(kCurrentPackage)}},
       {kItemPackages, kItemManifest},
       {"package.json を更新中...", "install", "manifest.json を標準化中..."}},
      {"old Vite without the space is not seen",
       {{"package.json",
         R"({"scripts": {"typecheck": "tsc --noEmit"}, "devDependencies": {"vite":"^7.0.0"}})"},
        {".tavik/manifest.json", std::nullopt}},
       {},
       {}},
  };
  // Each case gets a fresh fixture, so a stub log or backup from one case never reaches another.
  for (const auto& c : cases) {
    UpgradeFixture fx;
    fx.layCurrent();
    fx.change(c.files);
    // --force skips the confirmation question, which could not be answered through pipes.
    auto r = runTavik({"upgrade", "--force"}, fx.options());
    EXPECT_EQ(r.status, 0) << c.name << "\n" << r.out << r.err;
    // An empty item list means the exact "up to date" output and no backup folder at all.
    if (c.items.empty()) {
      EXPECT_EQ(r.out, "→ プロジェクトの更新チェック\n\n✓ プロジェクトは最新の状態です\n") << c.name;
      EXPECT_TRUE(fx.backups().empty()) << c.name;
      continue;
    }
    // The check ends at "  ✓ " because the backup path printed after it differs on every run.
    EXPECT_NE(r.out.find("→ プロジェクトの更新チェック\n\n" + listText(c.items) +
                         "\n→ バックアップを作成中...\n  ✓ "),
              std::string::npos)
        << c.name << "\n"
        << r.out;
    EXPECT_NE(r.out.find(stepsText(c.steps)), std::string::npos) << c.name << "\n" << r.out;
    // Only the package.json steps that run an install should call the package manager; every other
    // case must leave calls.log absent.
    const bool installs = std::find(c.steps.begin(), c.steps.end(), "install") != c.steps.end();
    // The stub records the command and the directory it ran in, so this also checks that the
    // install ran in the project folder.
    EXPECT_EQ(fx.calls(), installs ? "npm install in " + fx.project.path.string() + "\n" : "") << c.name;
    // Whatever was outdated is current now: a second run only standardises
    // the manifest again (when there is one).
    auto again = runTavik({"upgrade", "--force"}, fx.options());
    // Cases that removed the manifest expect "up to date" on the second run; the others expect
    // exactly the manifest item again.
    const bool manifest = fs::exists(fx.project.path / ".tavik/manifest.json");
    EXPECT_NE(again.out.find(manifest ? listText({kItemManifest}) : "✓ プロジェクトは最新の状態です"),
              std::string::npos)
        << c.name << "\n"
        << again.out;
  }
}

// With nothing listed there is nothing to confirm, so even without --force upgrade must not ask,
// back up or write anything.
TEST(Upgrade, UpToDateProjectWithoutManifestWritesNothing) {
  UpgradeFixture fx;
  fx.layCurrent();
  fx.change({{".tavik/manifest.json", std::nullopt}});
  // treeOf records the file tree before the run; comparing it afterwards shows that no backup
  // folder or file appeared.
  auto before = treeOf(fx.project.path);
  auto r = runTavik({"upgrade"}, fx.options());  // no question either
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "→ プロジェクトの更新チェック\n\n✓ プロジェクトは最新の状態です\n");
  EXPECT_EQ(treeOf(fx.project.path), before);
  EXPECT_EQ(fx.project.read("package.json"), kCurrentPackage);
}

TEST(Upgrade, FrameworkAndLanguageComeFromTheProjectFiles) {
  struct Case {
    std::string name;
    std::string package;
    std::vector<std::string> files;
    std::string framework, language;
  };
  const Case cases[] = {
      // Vue entries are main.ts in either language: only tsconfig.json tells.
      {"vue javascript has .ts entries",
       R"({"dependencies": {"vue": "^3.5.0"}})",
       {"src/main/main.ts"},
       "vue",
       "javascript"},
      {"vue typescript",
       R"({"dependencies": {"vue": "^3.5.0"}})",
       {"src/main/main.ts", "tsconfig.json"},
       "vue",
       "typescript"},
      {"vanilla with a .ts entry", R"({"name": "x"})", {"src/main/main.ts"}, "vanilla", "typescript"},
      {"react with tsx entry only",
       R"({"dependencies": {"react": "^18.3.0"}})",
       {"src/main/main.tsx"},
       "react",
       "typescript"},
      {"svelte javascript",
       R"({"dependencies": {"svelte": "^5.0.0"}})",
       {"src/main/main.js"},
       "svelte",
       "javascript"},
      {"vue only as a keyword", R"({"keywords": ["vue", "plugin"]})", {}, "vue", "javascript"},
      {"react anywhere wins", R"({"keywords": ["vue", "react"]})", {}, "react", "javascript"},
      {"react-dom alone is no react",
       R"({"dependencies": {"react-dom": "^18.3.0"}})",
       {},
       "vanilla",
       "javascript"},
  };
  for (const auto& c : cases) {
    UpgradeFixture fx;
    fx.layCurrent();
    // Removing tsconfig.json and eslint.config.js and replacing the vite config forces both files
    // to be regenerated, so their contents reveal the framework and language that upgrade picked.
    fx.change({{"tsconfig.json", std::nullopt},
               {"eslint.config.js", std::nullopt},
               {".tavik/vite.config.ts", "export default {}"},
               {"package.json", c.package}});
    // Entry files are written empty; only their names count. A main.ts with no tsconfig.json stays
    // JavaScript for vue but is TypeScript for vanilla.
    for (const auto& f : c.files) fx.project.write(f, "");
    // "-f" is checked as the short form of --force.
    auto r = runTavik({"upgrade", "-f"}, fx.options());
    ASSERT_EQ(r.status, 0) << c.name << r.err;
    // The cases' package.json files have no dependency on eslint, yet the ESLint config still
    // follows the detected framework.
    EXPECT_EQ(fx.project.read("eslint.config.js"),
              generator::eslintConfigText(test::framework(c.framework), test::language(c.language)).value())
        << c.name;
    EXPECT_EQ(fx.project.read(".tavik/vite.config.ts"),
              generator::renderViteConfig(test::framework(c.framework), test::language(c.language)).value())
        << c.name;
  }
}

// Each version value is swapped inside the original text, so tabs, CRLF, spacing around colons and
// unrelated entries stay byte for byte.
TEST(Upgrade, PackageVersionsAreRewrittenInPlaceOfTheirTextOnly) {
  UpgradeFixture fx;
  fx.layCurrent();
  // vite is set to ^8.0.0 whether it was "^5.4.0" or "latest"; plugin-vue goes from "~5.0.0" to
  // ^6.0.0 and the svelte plugin from "" to ^7.0.0. vite-plugin-other and the current plugin-react
  // stay as they are, and the vite entry under "overrides" keeps "^7.0.0".
  const std::string before =
      "{\n\t\"dependencies\" : {\"vite\": \"^5.4.0\", \"@vitejs/plugin-vue\": \"~5.0.0\"},\r\n"
      "  \"devDependencies\": {\n    \"vite\": \"latest\",\n    \"@sveltejs/vite-plugin-svelte\": \"\",\n"
      "    \"vite-plugin-other\": \"^1.0.0\", \"@vitejs/plugin-react\": \"^6.0.0\"\n  },\n"
      "  \"overrides\": {\"vite\":\"^7.0.0\"}\n}\n";
  const std::string after =
      "{\n\t\"dependencies\" : {\"vite\": \"^8.0.0\", \"@vitejs/plugin-vue\": \"^6.0.0\"},\r\n"
      "  \"devDependencies\": {\n    \"vite\": \"^8.0.0\",\n    \"@sveltejs/vite-plugin-svelte\": "
      "\"^7.0.0\",\n"
      "    \"vite-plugin-other\": \"^1.0.0\", \"@vitejs/plugin-react\": \"^6.0.0\"\n  },\n"
      "  \"overrides\": {\"vite\":\"^7.0.0\"}\n}\n";
  // A JavaScript project: no type check is added, so only the versions change.
  fx.change({{"package.json", before}, {"tsconfig.json", std::nullopt}});
  // The inode before the run, compared below to show that the file was replaced, not truncated and
  // rewritten.
  struct stat old {};
  ::stat((fx.project.path / "package.json").c_str(), &old);
  auto r = runTavik({"upgrade", "-f"}, fx.options());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(fx.project.read("package.json"), after);
  // Replaced by a new file, never rewritten in place.
  struct stat now {};
  ::stat((fx.project.path / "package.json").c_str(), &now);
  // A new inode at the same name means a new file was renamed over the old one.
  EXPECT_NE(now.st_ino, old.st_ino);
  // The replacement file is expected to have exactly mode 0644.
  EXPECT_EQ(now.st_mode & 07777, 0644u);
}

// A failing install is reported as a warning with the manual command, and the remaining steps
// still run with exit status 0.
TEST(Upgrade, AFailedInstallIsOnlyAWarning) {
  UpgradeFixture fx;
  fx.layCurrent();
  fx.change({{"package.json", withVite7(kCurrentPackage)}});
  auto options = fx.options();
  // The stub reads this variable, prints "ERR! network down" on stderr and exits with status 1.
  options.env["NPM_STUB_FAIL"] = "1";
  auto r = runTavik({"upgrade", "-f"}, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(
      r.out.find(
          "  package.json を更新中... ✓\n\n"
          "⚠ パッケージインストールに失敗しました。手動で npm install を実行してください: exit status 1\n\n"
          "  manifest.json を標準化中... ✓\n\n✓ プロジェクトを更新しました\n"),
      std::string::npos)
      << r.out;
  // stderr holds only the installer's own output; upgrade adds no error line there.
  EXPECT_EQ(r.err, "ERR! network down\n");  // the installer's own output, shown because it failed
  // The package.json rewrite before the install is kept even though the install failed.
  EXPECT_EQ(fx.project.read("package.json"), kCurrentPackage);
}

// A packageManager value outside npm, pnpm, yarn and bun is refused before anything is run.
TEST(Upgrade, OnlyTheFourPackageManagersAreRun) {
  UpgradeFixture fx;
  fx.layCurrent();
  SettingsFile settings = kCurrent;
  // "evil" names a stub that really is on PATH, so an empty calls.log below shows the name was
  // refused, not merely not found.
  settings.packageManager = "evil";
  fx.change({{".tavik/config.json", settingsText(settings)}, {"package.json", withVite7(kCurrentPackage)}});
  auto r = runTavik({"upgrade", "-f"}, fx.options());
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("⚠ パッケージインストールに失敗しました。手動で evil install を実行してください: "
                       "無効なパッケージマネージャー: evil (npm|pnpm|yarn|bun)\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(fx.calls(), "");  // the program named in the file never ran
}

// Once a step fails, the steps before it keep their results, the rest do not run, the success line
// is not printed and the exit status is 1.
TEST(Upgrade, AFailingStepEndsTheRunAndKeepsWhatWasDone) {
  UpgradeFixture fx;
  fx.layCurrent();
  // The manifest is cut off after `"version": `, so parsing it fails during the standardise step,
  // which runs after the ESLint step.
  fx.change({{"eslint.config.js", std::nullopt}, {".tavik/manifest.json", "{\"version\": "}});
  auto r = runTavik({"upgrade", "-f"}, fx.options());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("  eslint.config.js を生成中... ✓\n  manifest.json を標準化中... ✗\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("プロジェクトを更新しました"), std::string::npos);
  EXPECT_TRUE(r.err.starts_with("Error: manifest.json 標準化エラー: ")) << r.err;
  EXPECT_TRUE(fs::exists(fx.project.path / "eslint.config.js"));
  // The step that failed leaves the manifest exactly as it was.
  EXPECT_EQ(fx.project.read(".tavik/manifest.json"), "{\"version\": ");
  ASSERT_EQ(fx.backups().size(), 1u);
  // The backup is made before any step runs, so it holds the broken manifest too.
  EXPECT_EQ(readText(fx.backups()[0] / ".tavik/manifest.json"), "{\"version\": ");
}

// Without .tavik/config.json upgrade stops before listing anything, and the error depends on
// whether a manifest shows this is an existing project.
TEST(Upgrade, WithoutSettingsNothingHappens) {
  UpgradeFixture fx;
  fx.layCurrent();
  fx.change({{".tavik/config.json", std::nullopt}});
  auto before = treeOf(fx.project.path);
  auto r = runTavik({"upgrade", "-f"}, fx.options());
  EXPECT_EQ(r.status, 1);
  // Nothing at all goes to stdout, not even the check heading.
  EXPECT_EQ(r.out, "");
  // A project with its manifest is a clone without the settings: init is
  // not the way there.
  EXPECT_TRUE(r.err.starts_with("Error: 設定ファイル .tavik/config.json がありません\n")) << r.err;
  EXPECT_EQ(r.err.find("tavik init"), std::string::npos) << r.err;
  // The tree is unchanged: no backup folder and no new settings file.
  EXPECT_EQ(treeOf(fx.project.path), before);

  // Without the manifest the project looks uninitialised, so the error points to tavik init and
  // carries the open error that caused it.
  fx.change({{".tavik/manifest.json", std::nullopt}});
  r = runTavik({"upgrade", "-f"}, fx.options());
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(
      r.err.starts_with("Error: 設定ファイルが見つかりません。先に tavik init を実行してください: open "))
      << r.err;
}

// A TypeScript project of an earlier release gets the typecheck script of its
// framework and the checker's packages it lacks; what package.json has keeps
// its order and values, and a JavaScript project gets nothing.
TEST(Upgrade, AddsTheTypecheckScriptOfTheFramework) {
  // expected is the whole package.json after the upgrade; nullopt means the typecheck item must
  // not be offered and the file must stay as written.
  struct Case {
    std::string framework;
    std::string package;
    std::optional<std::string> expected;  // none: not offered
  };
  // Top-level keys keep their order, and a missing "scripts" is added after the existing keys. The
  // vue devDependencies come out sorted by name, with the existing typescript ^5.9.0 kept; svelte
  // without TypeScript gets ^5.6.0 added. A trailing newline appears in the output only when the
  // input had one.
  const Case cases[] = {
      {"vue",
       "{\n  \"name\": \"x\",\n  \"scripts\": {\n    \"dev\": \"tavik dev\"\n  },\n"
       "  \"dependencies\": {\n    \"vue\": \"^3.5.0\"\n  },\n"
       "  \"devDependencies\": {\n    \"vite\": \"^8.0.0\",\n    \"typescript\": \"^5.9.0\"\n  }\n}\n",
       "{\n  \"name\": \"x\",\n  \"scripts\": {\n    \"dev\": \"tavik dev\",\n"
       "    \"typecheck\": \"vue-tsc --noEmit\"\n  },\n"
       "  \"dependencies\": {\n    \"vue\": \"^3.5.0\"\n  },\n"
       "  \"devDependencies\": {\n    \"typescript\": \"^5.9.0\",\n    \"typescript-eslint\": \"^8.56.0\",\n"
       "    \"vite\": \"^8.0.0\",\n    \"vue-tsc\": \"^2.0.0\"\n  }\n}\n"},
      {"svelte", R"({"dependencies": {"svelte": "^5.0.0"}})",
       "{\n  \"dependencies\": {\n    \"svelte\": \"^5.0.0\"\n  },\n"
       "  \"scripts\": {\n    \"typecheck\": \"svelte-check --tsconfig ./tsconfig.json\"\n  },\n"
       "  \"devDependencies\": {\n    \"svelte-check\": \"^4.0.0\",\n    \"typescript\": \"^5.6.0\",\n"
       "    \"typescript-eslint\": \"^8.56.0\"\n  }\n}"},
      {"javascript", R"({"dependencies": {"react": "^18.3.0"}})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.framework);
    UpgradeFixture fx;
    fx.layCurrent();
    fx.change({{"package.json", c.package}});
    // No tsconfig.json and a .jsx entry make the project JavaScript, so no typecheck script is
    // offered.
    if (!c.expected) fx.change({{"tsconfig.json", std::nullopt}, {"src/main/main.jsx", ""}});
    auto r = runTavik({"upgrade", "-f"}, fx.options());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // When nothing is offered, package.json must still equal the text that was written.
    EXPECT_EQ(fx.project.read("package.json"), c.expected.value_or(c.package));
    // The item text appears in the output exactly when a script is expected.
    EXPECT_EQ(r.out.find("typecheck スクリプトを追加") != std::string::npos, c.expected.has_value()) << r.out;
  }
}

// Declared here because the tests below use it before its definition next to the .env tests.
std::string settingsWithPasswords();

// Settings that hold no password belong in git: the upgrade takes the lines
// that name the file out of .gitignore and leaves every other byte (the
// backup keeps the old one). While the file still holds a password it stays
// ignored, and the upgrade says why.
TEST(Upgrade, SharesTheSettingsFileOnlyWhenItHoldsNoPassword) {
  // Lines that name the settings file: "/.tavik/config.json" with CRLF, the same path with leading
  // and trailing spaces, and a last line without a newline. Lines that only contain the path, such
  // as the comment and the .bak entry, must stay.
  const std::string ignored =
      "node_modules/\r\n/.tavik/config.json\r\n# .tavik/config.json\n.tavik/config.json.bak\n"
      "  .tavik/config.json  \n.env\n.tavik/config.json";
  {
    UpgradeFixture fx;
    fx.layCurrent();
    fx.change({{".gitignore", ignored}});
    auto r = runTavik({"upgrade", "-f"}, fx.options());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The share item is number 2 because the manifest item from layCurrent is listed before it.
    EXPECT_NE(r.out.find("  2. " + kItemShareSettings + "\n"), std::string::npos) << r.out;
    // Only the three naming lines are gone. node_modules keeps its CRLF, and the kept ".env" line
    // keeps its newline.
    EXPECT_EQ(fx.project.read(".gitignore"),
              "node_modules/\r\n# .tavik/config.json\n.tavik/config.json.bak\n.env\n");
    ASSERT_EQ(fx.backups().size(), 1u);
    // The backup keeps the project's .gitignore as "gitignore", with no dot, next to its own
    // ignore marker.
    EXPECT_EQ(readText(fx.backups()[0] / "gitignore"), ignored);
  }
  {
    UpgradeFixture fx;
    fx.layCurrent();
    // The same .gitignore with a settings file that still holds passwords: the lines stay and the
    // item is not listed.
    fx.change({{".gitignore", ignored}, {".tavik/config.json", settingsWithPasswords()}});
    auto r = runTavik({"upgrade", "-f"}, fx.options());
    EXPECT_NE(r.out.find(".tavik/config.json にパスワードが残っているため、.gitignore から外しません"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find(kItemShareSettings), std::string::npos) << r.out;
    EXPECT_EQ(fx.project.read(".gitignore"), ignored);
  }
}

// A backup folder name is tied to the current second; a second run in the same second, or a folder
// left by an earlier run, must lead to a new name with a numeric suffix.
TEST(Upgrade, BackToBackUpgradesNeverShareABackupFolder) {
  UpgradeFixture fx;
  fx.layCurrent();
  // Settings without schemaVersion, so the first run rewrites config.json and the two backups must
  // hold different versions of it.
  fx.change({{".tavik/config.json", R"({"nimbase": {"dev": {"domain": "a.example"}}})"}});
  // Folders that earlier runs left for the seconds around now: none of them
  // may be written into.
  const std::time_t now = std::time(nullptr);
  std::set<fs::path> earlier;
  // Creates one folder for every second from 2 before to 30 after now, in the same timestamp
  // format, so every plain name upgrade could pick in that window already exists.
  for (std::time_t t = now - 2; t <= now + 30; ++t) {
    std::tm local{};
    ::localtime_r(&t, &local);
    char name[64];
    std::strftime(name, sizeof name, ".tavik-backup-%Y%m%d-%H%M%S", &local);
    // A marker file that must still read "kept" afterwards, which shows no run wrote into an
    // existing folder.
    fx.project.write(std::string(name) + "/package.json", "kept");
    earlier.insert(fx.project.path / name);
  }
  const std::string config1 = fx.project.read(".tavik/config.json");
  const std::string manifest1 = fx.project.read(".tavik/manifest.json");
  auto first = runTavik({"upgrade", "-f"}, fx.options());
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  const std::string config2 = fx.project.read(".tavik/config.json");
  const std::string manifest2 = fx.project.read(".tavik/manifest.json");
  auto second = runTavik({"upgrade", "-f"}, fx.options());
  ASSERT_EQ(second.status, 0) << second.out << second.err;

  std::vector<fs::path> made;
  for (const auto& b : fx.backups()) {
    // Folders this test did not create are the ones the two runs made.
    if (earlier.count(b) == 0) made.push_back(b);
  }
  ASSERT_EQ(made.size(), 2u);
  for (const auto& b : earlier) EXPECT_EQ(readText(b / "package.json"), "kept") << b;
  for (const auto& b : made)
    EXPECT_TRUE(std::regex_match(b.filename().string(), std::regex(R"(\.tavik-backup-\d{8}-\d{6}-\d+)")));
  // Each run names its own folder, which holds the files as they were then.
  const fs::path firstDir = first.out.find(made[0].string() + "\n") != std::string::npos ? made[0] : made[1];
  const fs::path secondDir = firstDir == made[0] ? made[1] : made[0];
  EXPECT_NE(second.out.find("  " + secondDir.string() + "\n"), std::string::npos) << second.out;
  EXPECT_EQ(readText(firstDir / ".tavik/config.json"), config1);
  EXPECT_EQ(readText(firstDir / ".tavik/manifest.json"), manifest1);
  EXPECT_EQ(readText(secondDir / ".tavik/config.json"), config2);
  EXPECT_EQ(readText(secondDir / ".tavik/manifest.json"), manifest2);
  // Shows that the first run did change config.json, so the two backups really differ in what they
  // hold.
  EXPECT_NE(config1, config2);
}

// git must not offer the backup folder, since it can hold the only plain copy of a password.
TEST(Upgrade, BackupStaysOutOfVersionControlLikeTheSettingsItCopies) {
  // An earlier release kept the password in the settings file, which the
  // project's .gitignore leaves out. With a credential store the upgrade
  // moves the password out of that file, and the backup then holds the only
  // copy in the clear: git must not offer it either.
  UpgradeFixture fx;
  fx.layCurrent();
  const std::string legacy =
      R"({"nimbase": {"dev": {"domain": "a.example", "auth": {"username": "u", "password": "hunter2"}}}})";
  fx.change({{".tavik/config.json", legacy}, {".gitignore", "node_modules/\n.tavik/config.json\n"}});
  RunOptions inProject = fx.options();
  // git on its own repository in the project, whatever a CI job exported.
  for (const char* name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE"})
    inProject.unsetEnv.emplace_back(name);
  // An empty repository in the project, so the git status below lists what git would offer.
  ASSERT_EQ(runProgram("git", {"init", "-q"}, inProject).status, 0);

  auto r = runTavik({"upgrade", "-f"}, inProject);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_EQ(fx.backups().size(), 1u);
  // The backup holds the legacy settings with the password as they were.
  EXPECT_EQ(readText(fx.backups()[0] / ".tavik/config.json"), legacy);
  auto status = runProgram("git", {"status", "--porcelain", "--untracked-files=all"}, inProject);
  ASSERT_EQ(status.status, 0) << status.err;
  // No path under a backup folder appears in git's list of untracked files.
  EXPECT_EQ(status.out.find(".tavik-backup-"), std::string::npos) << status.out;
  // package.json does appear, which shows git saw the project's files and the absence above is not
  // because git saw nothing.
  EXPECT_NE(status.out.find("?? package.json\n"), std::string::npos) << status.out;
}

// Each backup copy must keep its source's permission bits, reduced by the umask.
TEST(Upgrade, BackupCopiesAreNoMoreReadableThanTheirSources) {
  // A settings file of an earlier release with its password, kept to its
  // owner; the others with modes of every kind. Each copy has its source's
  // mode, whatever mode the new file would otherwise get.
  UpgradeFixture fx;
  fx.layCurrent();
  fx.change(
      {{".tavik/config.json",
        R"({"nimbase": {"dev": {"domain": "a.example", "auth": {"username": "u", "password": "hunter2"}}}})"}});
  const std::map<std::string, mode_t> modes = {
      {".tavik/config.json", 0600}, {".tavik/manifest.json", 0640}, {".tavik/vite.config.ts", 0400},
      {"eslint.config.js", 0644},   {"package.json", 0664},
  };
  for (const auto& [path, mode] : modes)
    ASSERT_EQ(::chmod((fx.project.path / path).c_str(), mode), 0) << path;
  // umask cannot be read without setting it, so it is set to 0 and the old mask, now returned, is
  // put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);

  auto r = runTavik({"upgrade", "-f"}, fx.options());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_EQ(fx.backups().size(), 1u);
  for (const auto& [path, mode] : modes) {
    struct stat st {};
    ASSERT_EQ(::stat((fx.backups()[0] / path).c_str(), &st), 0) << path;
    // For example, with a mask of 022 a source of 0664 gives 0644, while 0600 and 0400 stay as
    // they are.
    EXPECT_EQ(st.st_mode & 07777, mode & ~mask) << path;
  }
}

// Whether `pid` has a file open in `dir` that is being written and has no
// name of its own yet: a temporary name, or no name at all.
bool writingUnnamed(pid_t pid, const fs::path& dir) {
  std::error_code ec;
  // If the process is gone or /proc cannot be read, ec is set and the loop has no entries, so the
  // result is false.
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code linkError;
    const std::string target = fs::read_symlink(fd.path(), linkError).string();
    // A link that cannot be read, or that points outside dir, is skipped; the "/" after dir keeps
    // a sibling folder with the same prefix from matching.
    if (linkError || !target.starts_with(dir.string() + "/")) continue;
    // A file named with a temporary marker, or one that was unlinked while still open (Linux adds
    // " (deleted)" to its link target), counts as a write still in progress.
    if (target.find(".tmp-") != std::string::npos || target.find(".tavik-tmp-") != std::string::npos ||
        target.ends_with(" (deleted)"))
      return true;
  }
  return false;
}

// Names under `dir` that only a write in progress may have.
std::vector<std::string> temporaryNames(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.find(".tmp-") != std::string::npos || name.starts_with(".tavik-tmp-"))
      found.push_back(fs::relative(e.path(), dir).string());
  }
  return found;
}

TEST(Upgrade, SigtermDuringARewriteLeavesNoTemporaryFile) {
  using namespace std::chrono_literals;
  // A package.json near the size limit keeps its writes (the backup copy,
  // then the rewrite) going long enough for the signal to come in between.
  std::string current = kCurrentPackage;
  // 15 << 20 is 15728640 bytes of 'x' in a description field. The size keeps the backup copy and
  // the rewrite running long enough for the poll below to see a write under way.
  current.insert(current.find("\"dependencies\""),
                 "\"description\": \"" + std::string(15 << 20, 'x') + "\",\n  ");
  const std::string outdated = withVite7(current);
  UpgradeFixture fx;
  fx.layCurrent();
  const RunOptions options = fx.options();
  bool caught = false;
  // Up to five launches; a launch where the poll never saw a temporary file is tried again.
  for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
    // Each attempt restores the outdated file, since a finished run leaves it current.
    fx.change({{"package.json", outdated}});
    Launched tool(TAVIK_BINARY, {"upgrade", "-f"}, fx.project.path, fx.tools.path / "upgrade.log",
                  options.env, options.unsetEnv);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // Busy poll: waitFor(0ms) returns at once, and the loop ends when the tool exits, the
    // 60-second deadline passes or a temporary write is seen.
    while (!tool.waitFor(0ms) && std::chrono::steady_clock::now() < deadline) {
      if (writingUnnamed(tool.pid, fx.project.path)) {
        caught = true;
        // The signal is sent while a temporary file is open; the checks below show how the tool
        // ends.
        ASSERT_EQ(::kill(tool.pid, SIGTERM), 0);
        break;
      }
    }
    // Also reaps the process when it exited on its own without being caught.
    auto status = tool.waitFor(30s);
    ASSERT_TRUE(status.has_value()) << tool.log();
    if (caught) {
      // The write under way is finished first; then the signal ends the tool.
      EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status << tool.log();
    }
    // Checked on every attempt, caught or not: no temporary name may be left in the project.
    EXPECT_EQ(temporaryNames(fx.project.path), std::vector<std::string>{});
    const std::string now = fx.project.read("package.json");
    // Only the whole old or the whole new file is acceptable, never a partial one; the size is
    // printed instead of the 15 MB content.
    EXPECT_TRUE(now == outdated || now == current) << now.size();
  }
  EXPECT_TRUE(caught) << "no write was caught under way";
}

// Rewrites follow symbolic links to the files they point to and replace those files; the links
// themselves stay.
TEST(Upgrade, RewritesGoThroughSymbolicLinksToTheirFiles) {
  // A project whose package.json (absolute link) and manifest (relative link
  // to a folder of shared files) live elsewhere: the upgrade rewrites the
  // files the links lead to, and the links stay.
  UpgradeFixture fx;
  fx.layCurrent();
  TempDir elsewhere;
  // An absolute target outside the project.
  const fs::path package = elsewhere.write("package.json", withVite7(kCurrentPackage));
  const fs::path manifest =
      fx.project.write("shared/manifest.json", R"({"icon": "icon.png", "type": "APP", "version": "1.0.0"})");
  fs::remove(fx.project.path / "package.json");
  fs::remove(fx.project.path / ".tavik/manifest.json");
  fs::create_symlink(package, fx.project.path / "package.json");
  // A relative target, resolved from .tavik/, which points into the project's shared/ folder.
  fs::create_symlink("../shared/manifest.json", fx.project.path / ".tavik/manifest.json");
  // A mode other than the default, to show that it survives the rewrite through the link.
  ASSERT_EQ(::chmod(manifest.c_str(), 0640), 0);

  auto r = runTavik({"upgrade", "-f"}, fx.options());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_TRUE(fs::is_symlink(fx.project.path / "package.json"));
  EXPECT_EQ(fs::read_symlink(fx.project.path / "package.json"), package);
  ASSERT_TRUE(fs::is_symlink(fx.project.path / ".tavik/manifest.json"));
  EXPECT_EQ(fs::read_symlink(fx.project.path / ".tavik/manifest.json"), "../shared/manifest.json");
  EXPECT_EQ(readText(package), kCurrentPackage);
  // The standardised manifest: key order version, type, icon, two-space indent and no trailing
  // newline.
  EXPECT_EQ(readText(manifest),
            "{\n  \"version\": \"1.0.0\",\n  \"type\": \"APP\",\n  \"icon\": \"icon.png\"\n}");
  struct stat st {};
  ASSERT_EQ(::stat(manifest.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Nothing was written beside the links, and the backup holds the files as
  // they were.
  EXPECT_EQ(temporaryNames(fx.project.path), std::vector<std::string>{});
  ASSERT_EQ(fx.backups().size(), 1u);
  // The backup holds a regular file with the contents that were behind the link, not a copy of the
  // link.
  EXPECT_FALSE(fs::is_symlink(fx.backups()[0] / "package.json"));
  EXPECT_EQ(readText(fx.backups()[0] / "package.json"), withVite7(kCurrentPackage));
}

// Settings of an earlier release with the passwords of the development
// environment and of one production environment in the file. The password
// holds the characters a .env value must escape.
const char* const kDevPassword = "hun\"ter $2 \\ x";
// One development environment with user "u" and one production environment "prod-1" with user "v"
// and password "prod-secret".
std::string settingsWithPasswords() {
  return settingsText({.devDomain = "a.example",
                       .devUsername = "u",
                       .devPassword = kDevPassword,
                       .prod = {{"prod-1", "b.example", {"v", "prod-secret"}}}});
}

// A variable as a POSIX shell reads the .env (an independent reader of the
// double-quoted values written there).
std::string shellValue(const fs::path& project, const std::string& variable) {
  // `. ./.env` sources the file in a POSIX shell, and printf %s prints the value without a
  // newline. A quoting error in .env therefore shows up as a shell error or a different value.
  auto r = runProgram("sh", {"-c", ". ./.env && printf %s \"$" + variable + "\""}, {.dir = project});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// Only the permission bits; setuid, setgid and sticky are masked out.
mode_t modeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

// Without a credential store, each password moves out of config.json into .env under a TAVIK_
// variable, .env becomes mode 0600, and .gitignore lists it.
TEST(Upgrade, WithoutACredentialStorePasswordsMoveToDotenv) {
  struct Case {
    std::string name;
    std::optional<std::string> dotenv;     // none: no .env before
    std::optional<std::string> gitignore;  // none: no .gitignore before
  } cases[] = {
      {"no .env, a .gitignore without it", std::nullopt, "node_modules/\n"},
      {"an .env of the user's, no .gitignore", "# mine\nOTHER=1", std::nullopt},
      {"the same user already in .env", "TAVIK_USERNAME=u\n", ".env\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpgradeFixture fx;
    fx.layCurrent();
    fx.change(
        {{".tavik/config.json", settingsWithPasswords()}, {".env", c.dotenv}, {".gitignore", c.gitignore}});
    // A wider mode on an existing .env, so the 0600 check below shows upgrade narrowed it.
    if (c.dotenv) ::chmod((fx.project.path / ".env").c_str(), 0644);

    auto r = runTavik({"upgrade", "-f"}, fx.options());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("  1. config.json のパスワードを資格情報ストアまたは .env に移動\n"),
              std::string::npos)
        << r.out;
    // The variable name comes from the environment name: "prod-1" becomes
    // TAVIK_PROD_PROD_1_PASSWORD.
    EXPECT_NE(r.out.find("  config.json からパスワードを移動中... ✓\n"
                         "    開発環境 (u@a.example) → .env の TAVIK_PASSWORD\n"
                         "    本番環境「prod-1」 (v@b.example) → .env の TAVIK_PROD_PROD_1_PASSWORD\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("保存しませんでした"), std::string::npos) << r.out;

    const std::string settings = fx.project.read(".tavik/config.json");
    // The settings no longer hold any password, but the production username "v" stays in them.
    EXPECT_EQ(settings.find("password"), std::string::npos) << settings;
    EXPECT_EQ(settings.find("secret"), std::string::npos) << settings;
    EXPECT_NE(settings.find(R"("username": "v")"), std::string::npos) << settings;

    EXPECT_EQ(shellValue(fx.project.path, "TAVIK_USERNAME"), "u");
    // kDevPassword holds a double quote, a $, spaces and a backslash; the shell must read back
    // exactly those characters.
    EXPECT_EQ(shellValue(fx.project.path, "TAVIK_PASSWORD"), kDevPassword);
    EXPECT_EQ(shellValue(fx.project.path, "TAVIK_PROD_PROD_1_PASSWORD"), "prod-secret");
    if (c.dotenv) {
      // The user's own .env content stays at the start of the file and the variables are added
      // after it, even when the old content had no final newline.
      EXPECT_TRUE(fx.project.read(".env").starts_with(*c.dotenv)) << fx.project.read(".env");
    }
    EXPECT_EQ(modeOf(fx.project.path / ".env"), 0600u);
    const std::string ignored = fx.project.read(".gitignore");
    // An absent .gitignore counts as empty; any existing lines must stay first.
    EXPECT_TRUE(ignored.starts_with(c.gitignore.value_or(""))) << ignored;
    // The leading "\n" lets a ".env" on the first line match too; the third case already has that
    // line.
    EXPECT_NE(("\n" + ignored).find("\n.env\n"), std::string::npos) << ignored;

    // The diagnosis finds no password in the settings any more, and a second
    // upgrade has none to move.
    auto doctor = runTavik({"doctor"}, fx.options());
    // "平文" (plaintext) appears in doctor's warning about passwords stored in the settings.
    EXPECT_EQ(doctor.out.find("平文"), std::string::npos) << doctor.out;
    auto again = runTavik({"upgrade", "-f"}, fx.options());
    // A second run finds no password to move, so the word does not appear at all.
    EXPECT_EQ(again.out.find("パスワード"), std::string::npos) << again.out;
  }
}

// A password that can be stored neither in a credential store nor in .env stays in config.json,
// and the run fails with status 1.
TEST(Upgrade, APasswordThatFitsNowhereStaysAndTheUpgradeFails) {
  struct Case {
    std::string name;
    // The "<dir>" sentinel creates a directory named .env, so the file cannot be written at all.
    std::string dotenv;  // "<dir>": a folder in its place
    bool prodMoved;
  } cases[] = {
      {".env cannot be written", "<dir>", false},
      {".env names another development user", "TAVIK_USERNAME=someone-else\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpgradeFixture fx;
    fx.layCurrent();
    fx.change({{".tavik/config.json", settingsWithPasswords()}});
    if (c.dotenv == "<dir>") {
      fs::create_directories(fx.project.path / ".env");
    } else {
      fx.project.write(".env", c.dotenv);
    }

    auto r = runTavik({"upgrade", "-f"}, fx.options());
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("  config.json からパスワードを移動中... ✗\n"
                         "    開発環境 (u@a.example) → 移動できず config.json に残しました ("),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(
        r.err.starts_with("Error: パスワード移動エラー: 資格情報ストアにも .env "
                          "にも保存できなかったため、パスワードを config.json に残しました: 開発環境 "
                          "(u@a.example): "))
        << r.err;
    EXPECT_EQ(r.out.find("プロジェクトを更新しました"), std::string::npos) << r.out;

    const std::string settings = fx.project.read(".tavik/config.json");
    // The password is still in the settings in its JSON-escaped form.
    EXPECT_NE(settings.find(R"("password": "hun\"ter $2 \\ x")"), std::string::npos) << settings;
    // The production secret has left config.json exactly in the case where it could go to .env.
    EXPECT_EQ(settings.find("prod-secret") == std::string::npos, c.prodMoved) << settings;
    if (c.prodMoved) {
      EXPECT_NE(r.out.find("    本番環境「prod-1」 (v@b.example) → .env の TAVIK_PROD_PROD_1_PASSWORD\n"),
                std::string::npos)
          << r.out;
      EXPECT_EQ(shellValue(fx.project.path, "TAVIK_PROD_PROD_1_PASSWORD"), "prod-secret");
    }
    auto doctor = runTavik({"doctor"}, fx.options());
    // doctor still reports the password left in plain text.
    EXPECT_NE(doctor.out.find("✗ config.json: パスワードが平文で保存されています"), std::string::npos)
        << doctor.out;
  }
}

// Settings with no schemaVersion and no targets, a manifest without the standard keys, and no
// certificates or managed loader files.
TEST(Upgrade, OldProjectGetsTheDesktopAndItsGeneratedFilesBack) {
  // Settings from before the targets setting, and the generated files a
  // build needs gone; the signing keys are there.
  UpgradeFixture fx;
  fx.layCurrent();
  const std::string oldSettings = R"({"nimbase": {"dev": {"domain": "old.nimbase.example"}},
    "dev": {"origin": "https://localhost:3000", "entry": {"main": "/src/main/main.tsx", "config": "/src/config/main.tsx"}}})";
  fx.change({{".tavik/config.json", oldSettings},
             {".tavik/managed/loader.meta.json", std::nullopt},
             {".tavik/certs/localhost.pem", std::nullopt},
             {".tavik/certs/localhost-key.pem", std::nullopt},
             {".tavik/manifest.json", R"({"version": "1.0.0", "name": {"ja": "旧", "en": "Old"}})"}});
  // Removes the rest of .tavik/managed, such as dev-plugin, so the loader must be rebuilt from
  // scratch.
  fs::remove_all(fx.project.path / ".tavik/managed");
  // Signing keys exist, so upgrade must not list key generation among the items.
  ASSERT_TRUE(generator::generateKeys(fx.project.path));

  auto r = runTavik({"upgrade", "-f"}, fx.options());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(
      r.out.find(listText({kItemSchema, "config.json に packageManager フィールドを追加 (npm)", kItemManifest,
                           "HTTPS証明書を生成", "ローダーと loader.meta.json を再生成"})),
      std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  HTTPS証明書を生成中... ✓\n  ローダーを再生成中... ✓\n"), std::string::npos)
      << r.out;

  const json settings = json::parse(fx.project.read(".tavik/config.json"));
  // Settings without targets get desktop only.
  EXPECT_EQ(settings["targets"], json::parse(R"({"desktop": true, "mobile": false})")) << settings.dump(2);
  const json meta = json::parse(fx.project.read(".tavik/managed/loader.meta.json"));
  EXPECT_EQ(meta["targets"], json::parse(R"({"desktop": true, "mobile": false})")) << meta.dump(2);
  // The project name comes from package.json, and the framework is detected from its dependencies.
  EXPECT_EQ(meta["project"]["name"], "sample");
  EXPECT_EQ(meta["project"]["framework"], "react");
  EXPECT_EQ(meta["nimbase"]["domain"], "old.nimbase.example");
  // Plugin IDs are 32 characters long, and the dev and prod IDs differ.
  EXPECT_EQ(meta["pluginIds"]["dev"].get<std::string>().size(), 32u);
  EXPECT_NE(meta["pluginIds"]["dev"], meta["pluginIds"]["prod"]);
  const json loader = json::parse(fx.project.read(".tavik/managed/dev-plugin/manifest.json"));
  EXPECT_TRUE(loader.contains("desktop")) << loader.dump(2);
  EXPECT_FALSE(loader.contains("mobile")) << loader.dump(2);
  // The dev loader's English name is "[DEV] " followed by the manifest's English name.
  EXPECT_EQ(loader["name"]["en"], "[DEV] Old");
  for (const char* cert : {".tavik/certs/localhost.pem", ".tavik/certs/localhost-key.pem"})
    EXPECT_GT(fs::file_size(fx.project.path / cert), 100u) << cert;

  // A second upgrade finds nothing of this left.
  auto again = runTavik({"upgrade", "-f"}, fx.options());
  EXPECT_EQ(again.out.find("再生成"), std::string::npos) << again.out;
  EXPECT_EQ(again.out.find("証明書"), std::string::npos) << again.out;
}

// Through a pseudo-terminal, upgrade asks before doing anything. "n" and Ctrl+C both end with
// status 0 and leave the project as it was.
TEST(Upgrade, ConfirmationOnATerminal) {
  struct Case {
    std::string name;
    std::string keys;
    bool upgrades;
    std::string shows;
  };
  const Case cases[] = {
      {"no", "n", false, "キャンセルしました"},
      {"enter takes the default yes", PtySession::kEnter, true, "プロジェクトを更新しました"},
      {"ctrl+c", PtySession::kCtrlC, false, ""},
  };
  for (const auto& c : cases) {
    UpgradeFixture fx;
    fx.layCurrent();
    fx.change({{"package.json", withVite7(kCurrentPackage)}});
    auto before = treeOf(fx.project.path);
    PtySession s(TAVIK_BINARY, {"upgrade"}, ptyOptions(fx.project.path, fx.env()));
    // Waits for the question and its "いいえ" choice before sending keys, so the keys reach the
    // prompt once it is waiting for them.
    ASSERT_TRUE(s.expect("更新を実行しますか?（バックアップが作成されます）")) << c.name << s.plainOutput();
    ASSERT_TRUE(s.expect("いいえ")) << c.name;
    s.send(c.keys);
    if (!c.shows.empty()) {
      EXPECT_TRUE(s.expect(c.shows)) << c.name << s.plainOutput();
    }
    // Ctrl+C at the prompt is a cancel like "n", not an error exit.
    EXPECT_EQ(s.wait(), 0) << c.name;
    EXPECT_EQ(s.plainOutput().find("Error"), std::string::npos) << c.name << s.plainOutput();
    if (c.upgrades) {
      EXPECT_EQ(fx.project.read("package.json"), kCurrentPackage) << c.name;
      EXPECT_EQ(fx.backups().size(), 1u) << c.name;
    } else {
      // A cancelled run made no backup and ran no install.
      EXPECT_EQ(treeOf(fx.project.path), before) << c.name;
      EXPECT_EQ(fx.project.read("package.json"), withVite7(kCurrentPackage)) << c.name;
      EXPECT_EQ(fx.calls(), "") << c.name;
    }
  }
}

// ---------------------------------------------------------------------------
// A project as an earlier release left it, through the real npm and Vite.

const char* const kLegacyPackage = R"({
  "name": "legacy-plugin",
  "version": "1.2.0",
  "private": true,
  "type": "module",
  "scripts": {
    "dev": "tavik dev",
    "build": "tavik build"
  },
  "dependencies": {
    "react": "^18.3.0",
    "react-dom": "^18.3.0"
  },
  "devDependencies": {
    "@vitejs/plugin-react": "^6.0.0",
    "typescript": "^5.6.0",
    "vite": "^7.0.0"
  },
  "peerDependencies": {
    "vite": "^7.0.0"
  }
}
)";
// Has targets but no schemaVersion or packageManager, so only those two settings items are listed.
const char* const kLegacyConfig = R"({
  "nimbase": {
    "dev": {
      "domain": "legacy.nimbase.example"
    }
  },
  "dev": {
    "origin": "https://localhost:3000",
    "entry": {
      "main": "/src/main/main.tsx",
      "config": "/src/config/main.tsx"
    }
  },
  "targets": {
    "desktop": true,
    "mobile": false
  }
})";
// esbuild and build.rollupOptions make upgrade list the Vite 8 config item.
const char* const kLegacyVite = R"(import { defineConfig } from 'vite'
import react from '@vitejs/plugin-react'

export default defineConfig({
  plugins: [react()],
  esbuild: { drop: ['console'] },
  build: {
    rollupOptions: { input: 'src/main/main.tsx' },
  },
})
)";
const char* const kLegacyManifest = R"({
  "name": {"ja": "旧プラグイン", "en": "Legacy"},
  "homepage_url": {"ja": "https://example.com/ja", "en": "https://example.com/en"},
  "type": "APP",
  "desktop": {"js": ["js/desktop.js"], "css": ["css/desktop.css"]},
  "version": "1.2.0",
  "config": {"html": "html/config.html", "js": ["js/config.js"], "css": ["css/config.css"]},
  "manifest_version": 1,
  "icon": "icon.png",
  "description": {"ja": "説明 & more", "en": "About"}
}
)";
// version, manifest_version, type and icon come first, then name, description, config, desktop and
// homepage_url. Nested keys are sorted (en before ja; css, html, js), and arrays are spread over
// lines.
const char* const kStandardManifest = R"({
  "version": "1.2.0",
  "manifest_version": 1,
  "type": "APP",
  "icon": "icon.png",
  "name": {
    "en": "Legacy",
    "ja": "旧プラグイン"
  },
  "description": {
    "en": "About",
    "ja": "説明 \u0026 more"
  },
  "config": {
    "css": [
      "css/config.css"
    ],
    "html": "html/config.html",
    "js": [
      "js/config.js"
    ]
  },
  "desktop": {
    "css": [
      "css/desktop.css"
    ],
    "js": [
      "js/desktop.js"
    ]
  },
  "homepage_url": {
    "en": "https://example.com/en",
    "ja": "https://example.com/ja"
  }
})";

// No stubs are on PATH here: the install runs the real npm, and the result is built with the real
// Vite.
TEST(Upgrade, EarlierReleaseProjectIsUpgradedInstalledAndBuilt) {
  TempDir temp, runtime;
  const fs::path root = temp.path / "legacy-plugin";
  ASSERT_TRUE(sys::makeDirs(root));
  // A generated react/TypeScript project; the four files below then replace its own to make it
  // look like an earlier release.
  ASSERT_TRUE(generator::generateProject(root, sampleAnswers("react", "typescript")));
  const std::map<std::string, std::string> originals = {
      {"package.json", kLegacyPackage},
      {".tavik/config.json", kLegacyConfig},
      {".tavik/vite.config.ts", kLegacyVite},
      {".tavik/manifest.json", kLegacyManifest},
  };
  for (const auto& [path, content] : originals) ASSERT_TRUE(sys::writeFileAtomic(root / path, content));
  // The generator wrote no ESLint config, so upgrade must list its generation.
  ASSERT_FALSE(fs::exists(root / "eslint.config.js"));

  RunOptions options = runOptions(root, isolatedEnvironment(runtime.path));
  options.env["NO_COLOR"] = "1";
  // The completion command shows the staleness warning on stderr.
  auto stale = runTavik({"completion", "bash"}, options);
  ASSERT_NE(stale.err.find(kStaleWarning), std::string::npos);

  auto r = runTavik({"upgrade", "--force"}, options);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::smatch m;
  // Captures the printed backup path; no earlier folders exist, so the name has no numeric suffix.
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex(R"(  ✓ (\S+/\.tavik-backup-\d{8}-\d{6})\n)"))) << r.out;
  const fs::path backup = m[1].str();
  EXPECT_EQ(backup.parent_path(), root);
  // The whole output must match exactly, including item order, step order and the backup path
  // printed twice.
  EXPECT_EQ(
      r.out,
      "→ プロジェクトの更新チェック\n\n" +
          listText({kItemSchema, "config.json に packageManager フィールドを追加 (npm)", kItemEslint,
                    kItemVite8, kItemPackages, "package.json に typecheck スクリプトを追加 (tsc --noEmit)",
                    kItemManifest, "HTTPS証明書を生成"}) +
          "\n→ バックアップを作成中...\n  ✓ " + backup.string() + "\n\n" +
          stepsText({"config.json を更新中...", "eslint.config.js を生成中...", "vite.config.ts を更新中...",
                     "package.json を更新中...", "package.json に追加中...", "install",
                     "manifest.json を標準化中...", "HTTPS証明書を生成中..."}) +
          "  " + backup.string() + "\n");

  // The backup holds the four originals byte for byte, and nothing else but
  // the marker that keeps it out of version control.
  std::set<std::string> held;
  // Byte-for-byte comparison of each original with its copy in the backup.
  for (const auto& [path, content] : originals) {
    EXPECT_EQ(readText(backup / path), content) << path;
    held.insert(path);
  }
  held.insert(".tavik");
  held.insert(".gitignore");
  held.insert("gitignore");  // the project's own .gitignore
  // The backup folder's own .gitignore ignores everything in it.
  EXPECT_EQ(readText(backup / ".gitignore"), "*\n");
  // treeOf must list exactly the files held plus the .tavik folder, and nothing more.
  EXPECT_EQ(treeOf(backup), held);
  struct stat st {};
  ASSERT_EQ(::stat(backup.c_str(), &st), 0);
  // The backup folder is expected to have mode 0755.
  EXPECT_EQ(st.st_mode & 07777, 0755u);

  // package.json: the Vite versions of this release, and the type check
  // that a new TypeScript project has.
  const auto upgraded = nlohmann::json::parse(readText(root / "package.json"));
  EXPECT_EQ(upgraded["devDependencies"]["vite"], "^8.0.0") << upgraded.dump(2);
  EXPECT_EQ(upgraded["scripts"]["typecheck"], "tsc --noEmit") << upgraded.dump(2);
  // No "^7.0.0" is left anywhere, so the vite entry under peerDependencies was rewritten too.
  EXPECT_EQ(readText(root / "package.json").find("^7.0.0"), std::string::npos);
  EXPECT_EQ(readText(root / ".tavik/manifest.json"), kStandardManifest);
  EXPECT_EQ(readText(root / ".tavik/vite.config.ts"),
            generator::renderViteConfig(test::framework("react"), test::language("typescript")).value());
  EXPECT_EQ(readText(root / "eslint.config.js"),
            generator::eslintConfigText(test::framework("react"), test::language("typescript")).value());
  auto settings = settings::decodeConfig(readText(root / ".tavik/config.json"));
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->schemaVersion, 1);
  EXPECT_EQ(settings->packageManager, "npm");
  EXPECT_EQ(settings->nimbase.dev.domain, "legacy.nimbase.example");
  EXPECT_EQ(settings->dev.entry.main, "/src/main/main.tsx");
  EXPECT_TRUE(settings->targets.desktop);

  // npm installed the required Vite, the staleness check is satisfied, and
  // the generated configuration builds the project.
  EXPECT_TRUE(readText(root / "node_modules/vite/package.json").find("\"version\": \"8.") !=
              std::string::npos);
  auto fresh = runTavik({"completion", "bash"}, options);
  // After the upgrade and install the staleness warning is gone.
  EXPECT_EQ(fresh.err.find(kStaleWarning), std::string::npos) << fresh.err;
  RunOptions build = options;
  // The generated config reads the build entry from this variable.
  build.env["VITE_BUILD_ENTRY"] = "main";
  auto built = runProgram("npx", {"vite", "build", "--config", ".tavik/vite.config.ts"}, build);
  ASSERT_EQ(built.status, 0) << built.out << built.err;
  bool script = false;
  // Any .js file anywhere under dist counts as output of the build.
  for (const auto& e : fs::recursive_directory_iterator(root / "dist"))
    script = script || e.path().extension() == ".js";
  EXPECT_TRUE(script) << built.out;
}

}  // namespace
}  // namespace tavik::test
