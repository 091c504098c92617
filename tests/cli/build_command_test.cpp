// The build command around the Vite runs, with a stand-in `npx` on the search
// path that logs its calls and writes or fails to write Vite's outputs: mode
// checks, the failing first run, package names, quiet output, and the version
// question through a pseudo-terminal. Every package is installed into the
// platform stand-in.

#include <gtest/gtest.h>

#include <set>

#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include "support/plugin_project.hpp"
#include "support/process_watch.hpp"
#include "support/pty_session.hpp"
#include "sys/files/files.hpp"

namespace tavik::test {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

json readJson(const fs::path& p) { return json::parse(readText(p)); }

class BuildCommand : public PluginProjectTest {
 protected:
  void SetUp() override {
    if (!standinAvailable()) GTEST_SKIP() << "platform-standin not built";
    project = makePluginProject(tmp.path / "p");
    ASSERT_FALSE(HasFatalFailure());
    writeFakeNpx(tmp.path / "bin");
    env = isolatedEnvironment(runtime.path);
    useFakeNpx(env, tmp.path / "bin", log());
  }
  fs::path log() const { return tmp.path / "vite.log"; }
  std::string takeLog() {
    std::string text = sys::readFile(log()).value_or("");
    fs::remove(log());
    return text;
  }
  void setManifest(const std::string& key, const json& value) {
    json m = readJson(project.dir / ".tavik/manifest.json");
    m[key] = value;
    ASSERT_TRUE(sys::writeFileAtomic(project.dir / ".tavik/manifest.json", m.dump(2)));
  }
};

TEST_F(BuildCommand, ModeAndProjectChecks) {
  TempDir empty;
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      // The mode is checked before anything is read.
      {{"build", "--mode", "dev"}, "Error: 無効なモードです: dev (prod または pre を指定してください)\n"},
      {{"build", "--mode", "Pre", "--skip-version"},
       "Error: 無効なモードです: Pre (prod または pre を指定してください)\n"},
      {{"build", "--mode", "prod", "--skip-version"},
       "Error: loader.meta.json が見つかりません。先に tavik init を実行してください: open " +
           (empty.path / ".tavik/managed/loader.meta.json").string() + ": No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[2]);
    auto r = test::tavik(empty.path, env, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
  }
  EXPECT_EQ(takeLog(), "");

  // A manifest that is no JSON object.
  ASSERT_TRUE(sys::writeFileAtomic(project.dir / ".tavik/manifest.json", "[1]"));
  auto r = tavik({"build", "--mode", "prod", "--skip-version"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("Error: manifest.json の読み込みに失敗しました: json:")) << r.err;
}

TEST_F(BuildCommand, FailingViteRunEndsTheBuildWithItsOutput) {
  const std::string config = (project.dir / ".tavik/vite.config.ts").string();
  for (const std::string failing : {"main", "config"}) {
    SCOPED_TRACE(failing);
    env.set["FAKE_VITE_FAIL"] = failing;
    tmp.write("p/dist/Sample-prod-v0.1.0.zip", "earlier");
    auto r = tavik({"build", "--mode", "prod", "--skip-version"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "→ 本番ビルドを開始...\n\n\n");
    EXPECT_TRUE(r.err.starts_with("Error: Viteビルドエラー: exit status 1\nfake vite: cannot build " +
                                  failing + "\nfake vite: details on stderr\n"))
        << r.err;
    // The config entry runs only after the main entry succeeded.
    std::string expected = "main vite build --config " + config + "\n";
    if (failing == "config") expected += "config vite build --config " + config + "\n";
    EXPECT_EQ(takeLog(), expected);
    // The earlier package is back in place.
    EXPECT_EQ(readText(project.dir / "dist/Sample-prod-v0.1.0.zip"), "earlier");
  }
}

// A run that ends with 0 but writes no script (a package manager's launcher
// that does nothing, as wine's cmd does with npm's .cmd launchers) fails the
// build, with the earlier package back in place, instead of making a package
// whose manifest names a script it does not hold.
TEST_F(BuildCommand, RunEndingWellWithoutItsScriptFailsTheBuild) {
  for (const std::string silent : {"main", "config"}) {
    SCOPED_TRACE(silent);
    env.set["FAKE_VITE_SILENT"] = silent;
    tmp.write("p/dist/Sample-prod-v0.1.0.zip", "earlier");
    auto r = tavik({"build", "--mode", "prod", "--skip-version"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(
        r.err.substr(0, r.err.find('\n')),
        "Error: Viteビルドエラー: Vite は終了しましたが dist/" + silent +
            ".js を書き出していません。.tavik/vite.config.ts と npx vite build の出力を確認してください");
    EXPECT_EQ(readText(project.dir / "dist/Sample-prod-v0.1.0.zip"), "earlier");
    takeLog();
  }
}

// A main run still going after its head start (here: waiting until it has
// company) gets the config run beside it, writing into a folder of its own;
// Vite 8.4 and later are told to let two builds of the project run at once.
// The outputs end up where a config run after the main run leaves them. A
// config run that fails beside the main run runs once more alone, and that
// run decides, so the build reports what it always did.
TEST_F(BuildCommand, ConfigRunGoesBesideARunningMainRun) {
  const std::string config = (project.dir / ".tavik/vite.config.ts").string();
  const fs::path outDir = project.dir / ".tavik/dist.config";
  const std::string mainLine = "main vite build --config " + config + " --minify false\n";
  const std::string aloneLine = "config vite build --config " + config + " --minify false\n";
  const std::string besideLine =
      "config vite build --config " + config + " --minify false --outDir " + outDir.string();
  const fs::path vitePackage = project.dir / "node_modules/vite/package.json";
  const fs::path package = project.dir / "dist/Sample-pre-v1.0.0.zip";
  struct Case {
    std::string version;  // of the installed Vite; "" for none
    std::string failing;  // FAKE_VITE_FAIL
    std::string unknown;  // FAKE_VITE_UNKNOWN_OPTION
    std::string log;
    std::string error;  // "" when the build succeeds
  } cases[] = {
      {"8.4.2", "", "", mainLine + besideLine + " --bypass-lock\n", ""},
      {"10.0.0", "", "", mainLine + besideLine + " --bypass-lock\n", ""},
      {"8.3.8", "", "", mainLine + besideLine + "\n", ""},
      {"8.4.0-beta.1", "", "", mainLine + besideLine + "\n", ""},
      // A Vite that knows no such option: the config run alone succeeds.
      {"8.4.2", "", "--bypass-lock", mainLine + besideLine + " --bypass-lock\n" + aloneLine, ""},
      {"8.4.2", "config", "", mainLine + besideLine + " --bypass-lock\n" + aloneLine,
       "Error: Viteビルドエラー: exit status 1\nfake vite: cannot build config\nfake vite: details on "
       "stderr\n"},
      // Release unknown: one after the other, so the main run waits in vain.
      {"", "", "", mainLine,
       "Error: Viteビルドエラー: exit status 1\nfake vite: no config run beside the main run\n"},
      {"no version", "", "", mainLine,
       "Error: Viteビルドエラー: exit status 1\nfake vite: no config run beside the main run\n"},
  };
  env.set["FAKE_VITE_CSS"] = "1";
  // Both runs copy it, so folders of both runs are merged.
  tmp.write("public/robots.txt", "User-agent: *\n");
  tmp.write("public/img/logo.svg", "<svg/>");
  env.set["FAKE_VITE_PUBLIC"] = (tmp.path / "public").string();
  Standin standin;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version + " " + c.failing + " " + c.unknown);
    env.set["FAKE_VITE_AWAIT_CONFIG"] = c.log == mainLine ? "1" : "30";
    env.set["FAKE_VITE_FAIL"] = c.failing;
    env.set["FAKE_VITE_UNKNOWN_OPTION"] = c.unknown;
    // A file of this project's own: the shared install's is only hard-linked.
    fs::remove(vitePackage);
    if (c.version == "no version") {
      ASSERT_TRUE(sys::writeFileAtomic(vitePackage, "{\"name\": \"vite\"}"));
    } else if (!c.version.empty()) {
      ASSERT_TRUE(sys::writeFileAtomic(vitePackage, json{{"name", "vite"}, {"version", c.version}}.dump()));
    }
    fs::remove_all(project.dir / "dist");
    auto r = tavik({"build", "--mode", "pre", "--skip-version"});
    EXPECT_EQ(takeLog(), c.log);
    EXPECT_FALSE(fs::exists(outDir));
    if (!c.error.empty()) {
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(r.err.starts_with(c.error)) << r.err;
      EXPECT_FALSE(fs::exists(project.dir / "dist"));
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path plugin = project.dir / "dist/plugin";
    EXPECT_EQ(readText(plugin / "js/config.js"), "console.log('config');\n");
    EXPECT_EQ(readText(plugin / "css/config.css"), "body{}\n");
    EXPECT_EQ(readText(plugin / "js/desktop.js"), "console.log('main');\n");
    std::set<std::string> inDist;
    for (const auto& e : fs::directory_iterator(project.dir / "dist")) {
      inDist.insert(e.path().filename().string());
    }
    EXPECT_EQ(inDist,
              (std::set<std::string>{"plugin", package.filename().string(),
                                     package.filename().string() + ".inputs.json", "robots.txt", "img"}));
    EXPECT_EQ(readText(project.dir / "dist/img/logo.svg"), "<svg/>");
    json installed = installPackage(standin, package);
    ASSERT_FALSE(installed.is_null());
    std::set<std::string> files;
    for (const auto& f : installed["files"]) files.insert(f.get<std::string>());
    EXPECT_TRUE(files.count("js/config.js") && files.count("css/config.css")) << installed["files"];
  }
}

// A main run that fails while the config run goes beside it: the config run
// is ended with everything it started, and the build reports the main run's
// failure as it always has, with the earlier dist/ back in place.
TEST_F(BuildCommand, FailingMainRunEndsTheConfigRunBesideIt) {
  env.set["FAKE_VITE_AWAIT_CONFIG"] = "30";
  env.set["FAKE_VITE_FAIL"] = "main";
  // Far longer than any test: without being ended, the build would hang.
  env.set["FAKE_VITE_CONFIG_SLEEP"] = "100000";
  tmp.write("p/dist/Sample-prod-v0.1.0.zip", "earlier");
  Launched tool(TAVIK_BINARY, {"build", "--mode", "prod", "--skip-version"}, project.dir,
                tmp.path / "build.log", env.set, env.unset);
  auto status = tool.waitFor(60s);
  ASSERT_TRUE(status.has_value()) << "the build did not end: " << tool.log();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
  EXPECT_NE(tool.log().find("Error: Viteビルドエラー: exit status 1\nfake vite: cannot build main\n"
                            "fake vite: details on stderr\n\nUsage:"),
            std::string::npos)
      << tool.log();
  const std::string config = (project.dir / ".tavik/vite.config.ts").string();
  EXPECT_TRUE(takeLog().starts_with("main vite build --config " + config + "\nconfig vite build --config " +
                                    config + " --outDir " + (project.dir / ".tavik/dist.config").string()));
  const pid_t configRun = waitForPidFile(tmp.path / "vite.log.config-pid", 5s);
  ASSERT_GT(configRun, 0);
  EXPECT_FALSE(processAlive(configRun));
  EXPECT_EQ(readText(project.dir / "dist/Sample-prod-v0.1.0.zip"), "earlier");
  EXPECT_FALSE(fs::exists(project.dir / ".tavik/dist.config"));
}

TEST_F(BuildCommand, PackageNamesKeysAndQuietOutput) {
  struct Case {
    json nameEn;
    json version;
    std::string mode;
    bool quiet;
    std::string licence;  // file written at the project root; "" for none
    std::string package;
  } cases[] = {
      {"My Plugin!", "1.2.3", "prod", false, "", "My_Plugin-prod-v1.2.3.zip"},
      {"日本語のみ", "1.2.3", "prod", true, "LICENSE.txt", "plugin-prod-v1.2.3.zip"},
      {"__a__b__", "0.1", "prod", false, "LICENSE", "a_b-prod-v0.1.zip"},
      // A number fails the reading of the whole manifest: both fall back.
      {"Sample", 2, "prod", false, "", "plugin-prod-v1.0.0.zip"},
      {"Sample", "1.0.0", "pre", true, "", "Sample-pre-v1.0.0.zip"},
      {"Sample", "1.0.0", "pre", false, "", "Sample-pre-v1.0.0.zip"},
      // The version's own characters stay; separators and blanks do not, so
      // the package is always a file directly in dist.
      {"Sample", "2.0.0-rc.1+b_7", "prod", false, "", "Sample-prod-v2.0.0-rc.1+b_7.zip"},
      {"Sample", "2.0.0-rc/1", "prod", false, "", "Sample-prod-v2.0.0-rc_1.zip"},
      {"Sample", "1/../../../escaped", "prod", false, "", "Sample-prod-v1_.._.._.._escaped.zip"},
      {"Sample", "1 \t\\2", "prod", false, "", "Sample-prod-v1___2.zip"},
  };
  const std::string config = (project.dir / ".tavik/vite.config.ts").string();
  Standin standin;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.package + (c.quiet ? " quiet" : ""));
    json m = readJson(project.dir / ".tavik/manifest.json");
    m["name"]["en"] = c.nameEn;
    m["version"] = c.version;
    ASSERT_TRUE(sys::writeFileAtomic(project.dir / ".tavik/manifest.json", m.dump(2)));
    fs::remove(project.dir / "LICENSE");
    fs::remove(project.dir / "LICENSE.txt");
    if (!c.licence.empty()) tmp.write("p/" + c.licence, "licence");

    std::vector<std::string> args{"build", "--mode", c.mode, "--skip-version"};
    if (c.quiet) args.insert(args.begin(), "-q");
    auto r = tavik(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const bool pre = c.mode == "pre";
    const fs::path package = project.dir / "dist" / c.package;
    const std::string blocks = "\nPlugin ID:\n  " + (pre ? project.devId : project.prodId) +
                               "\n\n出力ファイル:\n  " + package.string() + "\n\n";
    if (c.quiet) {
      EXPECT_EQ(r.out, package.string() + "\n");  // the package alone
    } else if (pre) {
      EXPECT_EQ(r.out,
                "→ プレビルドを開始... (minifyなし, console残す, 名前に[開発]付与)\n\n\n✓ プレビルド完了!\n" +
                    blocks);
    } else {
      EXPECT_EQ(r.out, "→ 本番ビルドを開始...\n\n\n✓ ビルド完了!\n" + blocks);
    }
    const std::string minify = pre ? " --minify false" : "";
    EXPECT_EQ(takeLog(), "main vite build --config " + config + minify + "\nconfig vite build --config " +
                             config + minify + "\n");

    // Of this mode's packages only the new one is left (the other mode's
    // packages stay; their own tests show it).
    std::set<std::string> inDist;
    for (const auto& e : fs::directory_iterator(project.dir / "dist")) {
      const std::string name = e.path().filename().string();
      if (e.is_regular_file() && name.find("-" + c.mode + "-v") != std::string::npos) inDist.insert(name);
    }
    EXPECT_EQ(inDist, (std::set<std::string>{c.package, c.package + ".inputs.json"}));
    EXPECT_FALSE(fs::exists(tmp.path.parent_path() / "escaped.zip"));

    json installed = installPackage(standin, package);
    ASSERT_FALSE(installed.is_null());
    EXPECT_EQ(installed["pluginId"], pre ? project.devId : project.prodId);
    EXPECT_EQ(installed["manifest"]["version"], c.version);
    json files = installed["files"];
    bool hasLicence = std::find(files.begin(), files.end(), json(c.licence)) != files.end();
    EXPECT_EQ(hasLicence, !c.licence.empty()) << files;
  }
}

// The version offers for a current version, then Ctrl+C: the command ends
// quietly with success and nothing written.
TEST_F(BuildCommand, VersionOffersAndCancel) {
  struct Case {
    json version;
    std::vector<std::string> offers;
  } cases[] = {
      {"1.4.9",
       {"現在のまま (1.4.9)", "パッチ更新 (1.4.10)", "マイナー更新 (1.5.0)", "メジャー更新 (2.0.0)"}},
      {2, {"現在のまま (2)", "パッチ更新 (2.0.1)", "マイナー更新 (2.1.0)", "メジャー更新 (3.0.0)"}},
      {"1.0.0-beta",
       {"現在のまま (1.0.0-beta)", "パッチ更新 (1.0.1)", "マイナー更新 (1.1.0)", "メジャー更新 (2.0.0)"}},
      {"v1", {"パッチ更新 (0.0.1)", "マイナー更新 (0.1.0)", "メジャー更新 (1.0.0)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version.dump());
    setManifest("version", c.version);
    const std::string manifest = readText(project.dir / ".tavik/manifest.json");
    const std::string packageJson = readText(project.dir / "package.json");
    auto s = tavikOnTerminal({"build", "--mode", "prod"});
    for (const auto& offer : c.offers) ASSERT_TRUE(s->expect(offer)) << offer << "\n" << s->plainOutput();
    ASSERT_TRUE(s->expect("カスタム入力"));
    s->send(PtySession::kCtrlC);
    EXPECT_EQ(s->wait(), 0) << s->plainOutput();
    EXPECT_EQ(stripAnsi(s->output()).find("ビルドを開始"), std::string::npos) << s->plainOutput();
    EXPECT_EQ(readText(project.dir / ".tavik/manifest.json"), manifest);
    EXPECT_EQ(readText(project.dir / "package.json"), packageJson);
    EXPECT_FALSE(fs::exists(project.dir / "dist"));
  }
  EXPECT_EQ(takeLog(), "");
}

TEST_F(BuildCommand, KeepingTheVersionWritesNothing) {
  const std::string manifest = readText(project.dir / ".tavik/manifest.json");
  const std::string packageJson = readText(project.dir / "package.json");
  auto s = tavikOnTerminal({"build", "--mode", "pre"});
  ASSERT_TRUE(s->expect("現在のまま (1.0.0)")) << s->plainOutput();
  s->send(PtySession::kEnter);
  ASSERT_EQ(s->wait(), 0) << s->plainOutput();
  const std::string out = stripAnsi(s->output());
  EXPECT_EQ(out.find("バージョンを更新"), std::string::npos) << out;
  EXPECT_NE(out.find("✓ プレビルド完了!"), std::string::npos) << out;
  EXPECT_EQ(readText(project.dir / ".tavik/manifest.json"), manifest);
  EXPECT_EQ(readText(project.dir / "package.json"), packageJson);
  EXPECT_TRUE(fs::exists(project.dir / "dist/Sample-pre-v1.0.0.zip"));
}

// A custom version (the empty entry refused), in a project without
// package.json; then a patch version whose build fails afterwards keeps the
// version written before the build.
TEST_F(BuildCommand, CustomVersionAndVersionWrittenBeforeTheBuild) {
  fs::remove(project.dir / "package.json");
  {
    auto s = tavikOnTerminal({"build", "--mode", "prod"});
    ASSERT_TRUE(s->expect("カスタム入力")) << s->plainOutput();
    for (int i = 0; i < 4; ++i) s->send(PtySession::kDown);
    s->send(PtySession::kEnter);
    ASSERT_TRUE(s->expect("バージョンを入力")) << s->plainOutput();
    s->send(PtySession::kEnter);
    ASSERT_TRUE(s->expect("入力必須です")) << s->plainOutput();
    s->send("3.0");
    s->send(PtySession::kEnter);
    ASSERT_TRUE(s->expect("無効なバージョン: \"3.0\"")) << s->plainOutput();
    s->send(".0-rc.1");
    s->send(PtySession::kEnter);
    ASSERT_EQ(s->wait(), 0) << s->plainOutput();
    EXPECT_NE(stripAnsi(s->output()).find("✓ バージョンを更新: 1.0.0 → 3.0.0-rc.1"), std::string::npos)
        << s->plainOutput();
    EXPECT_EQ(readJson(project.dir / ".tavik/manifest.json")["version"], "3.0.0-rc.1");
    EXPECT_TRUE(fs::exists(project.dir / "dist/Sample-prod-v3.0.0-rc.1.zip"));
    EXPECT_FALSE(fs::exists(project.dir / "package.json"));
  }
  tmp.write("p/package.json", "{\"name\": \"x\", \"version\":\"3.0.0-rc.1\"}");
  env.set["FAKE_VITE_FAIL"] = "main";
  auto s = tavikOnTerminal({"build", "--mode", "prod"});
  ASSERT_TRUE(s->expect("パッチ更新 (3.0.1)")) << s->plainOutput();
  s->send(PtySession::kDown);
  s->send(PtySession::kEnter);
  EXPECT_EQ(s->wait(), 1) << s->plainOutput();
  EXPECT_NE(s->plainOutput().find("Error: Viteビルドエラー: exit status 1"), std::string::npos)
      << s->plainOutput();
  EXPECT_EQ(readJson(project.dir / ".tavik/manifest.json")["version"], "3.0.1");
  EXPECT_EQ(readText(project.dir / "package.json"), "{\"name\": \"x\", \"version\":\"3.0.1\"}");
}

// Run from a folder inside the project, a command works on the project, as
// git and npm do; a project inside another is its own; outside any project
// the working directory stays the root.
TEST_F(BuildCommand, CommandsFindTheProjectFromASubfolder) {
  const fs::path deep = project.dir / "src/main/components";
  fs::create_directories(deep);
  auto r = test::tavik(deep, env, {"build", "--mode", "prod", "--skip-version", "-q"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Sample-prod-v1.0.0.zip"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::is_regular_file(project.dir / "dist/Sample-prod-v1.0.0.zip"));
  EXPECT_FALSE(fs::exists(deep / "dist"));
  EXPECT_NE(takeLog().find("vite build --config " + (project.dir / ".tavik/vite.config.ts").string()),
            std::string::npos);

  // doctor reads the project's settings from below too.
  auto doctor = test::tavik(deep, env, {"doctor"});
  EXPECT_EQ(doctor.status, 0);
  EXPECT_EQ(doctor.out.find("未作成"), std::string::npos) << doctor.out;

  // A folder with a settings file of its own is the nearer project.
  const fs::path inner = project.dir / "examples/inner";
  fs::create_directories(inner / ".tavik");
  fs::create_directories(inner / "src");
  ASSERT_TRUE(sys::writeFileAtomic(inner / ".tavik/config.json", "{"));
  auto nested = test::tavik(inner / "src", env, {"build", "--mode", "prod", "--skip-version"});
  EXPECT_EQ(nested.status, 1);
  EXPECT_NE(nested.err.find((inner / ".tavik").string()), std::string::npos) << nested.err;

  // Outside any project nothing above is taken.
  TempDir outside;
  fs::create_directories(outside.path / "a/b");
  auto none = test::tavik(outside.path / "a/b", env, {"build", "--mode", "prod", "--skip-version"});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find((outside.path / "a/b/.tavik/").string()), std::string::npos) << none.err;
}

}  // namespace
}  // namespace tavik::test
