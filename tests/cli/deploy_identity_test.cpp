// What reaches production is the requested build of the working tree: a
// package is what its key says (never its file name), a forced deploy reuses
// a package only while every build input is as it was when it was built
// (by contents, not times), and --dry-run says what would go where without
// changing anything.

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include <nlohmann/json.hpp>

#include "support/dev_support.hpp"
#include "support/plugin_project.hpp"
#include "support/pty_session.hpp"
#include "support/signed_package.hpp"

namespace tavik::test {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// Every file of dist/ with its bytes.
std::map<std::string, std::string> distFiles(const fs::path& project) {
  std::map<std::string, std::string> files;
  if (!fs::exists(project / "dist")) return files;
  for (const auto& e : fs::recursive_directory_iterator(project / "dist")) {
    if (e.is_regular_file()) files[fs::relative(e.path(), project).string()] = readText(e.path());
  }
  return files;
}

class DeployIdentity : public PluginProjectTest {
 protected:
  void SetUp() override {
    if (!standinAvailable()) GTEST_SKIP() << "platform-standin not built";
    standin = std::make_unique<Standin>();
    writeFakeNpx(tmp.path / "bin");
  }
  void makeProject(bool fakeVite = true) {
    PluginProjectOptions options;
    options.prod = {{"production", standin->domain(), {"a", "b"}}};
    project = makePluginProject(tmp.path / "p", options);
    ASSERT_FALSE(HasFatalFailure());
    env = isolatedEnvironment(runtime.path);
    env.set["SSL_CERT_FILE"] = standin->caFile.string();
    if (fakeVite) useFakeNpx(env, tmp.path / "bin", viteLog);
  }
  // Vite runs so far (two a build).
  int viteRuns() const { return fs::exists(viteLog) ? count(readText(viteLog), "\n") : 0; }
  json installed() const { return standin->getJson("/standin/plugins.json")["plugins"]; }
  // A file of the plug-in installed under `id`, as the platform serves it.
  std::string installedFile(const std::string& id, const std::string& path) const {
    return standin->get("/n/plugins/" + id + "/" + path);
  }

  std::unique_ptr<Standin> standin;
  fs::path viteLog = tmp.path / "vite.log";
};

// A preview (development key) never goes to production by mistake: named
// with --file it is refused with --mode prod, with --force, without a
// terminal and in a dry run; the error names the file, its ID and what to
// do. Its file name does not matter. A package of another project's key is
// refused as well. Nothing reaches the platform.
TEST_F(DeployIdentity, PreviewOrForeignPackageIsRefusedForProduction) {
  makeProject();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(tavik({"build", "--mode", "pre", "--skip-version"}).status, 0);
  const fs::path pre = project.dir / "dist/Sample-pre-v1.0.0.zip";
  // The same preview under a production package's name.
  const fs::path renamed = project.dir / "dist/Sample-prod-v9.9.9.zip";
  fs::copy_file(pre, renamed);
  const fs::path otherKey = makeRsaKey(tmp.path / "other.ppk");
  const fs::path foreign = tmp.path / "Other-prod-v1.0.0.zip";
  makePackage(project.dir / "dist/plugin", otherKey, foreign);

  const std::string refusal = " は開発キーで署名されたプレビルドです (Plugin ID: " + project.devId +
                              ")。本番モードでは本番キーのパッケージだけをデプロイします\n"
                              "tavik build --mode prod で本番パッケージを作成してください。"
                              "プレビルドと承知のうえで送るには --mode pre を指定してください\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"deploy", "--file", pre.string(), "--mode", "prod", "--force"},
       "Error: dist/Sample-pre-v1.0.0.zip" + refusal},
      {{"deploy", "--force", "--file", "dist/Sample-pre-v1.0.0.zip"},
       "Error: dist/Sample-pre-v1.0.0.zip" + refusal},
      {{"deploy", "--all", "--file", renamed.string()}, "Error: dist/Sample-prod-v9.9.9.zip" + refusal},
      {{"deploy", "--dry-run", "--file", pre.string()}, "Error: dist/Sample-pre-v1.0.0.zip" + refusal},
      {{"deploy", "--json", "--force", "--file", pre.string()},
       "Error: dist/Sample-pre-v1.0.0.zip" + refusal},
      {{"deploy", "--force", "--mode", "pre", "--file", foreign.string()},
       "Error: パッケージの検証に失敗しました: " + foreign.string() +
           "\nPLUGIN_ID_MISMATCH: PUBKEY gives the plug-in ID " + pluginIdOfKey(otherKey) +
           ", but this project's plug-in is " + project.prodId + " / " + project.devId +
           "\nこのプロジェクトの鍵で署名されたパッケージではありません。tavik build --mode prod "
           "で作成したパッケージを指定してください\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    auto r = tavik(c.args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
  }
  const json requests = standin->getJson("/standin/requests.json")["requests"];
  EXPECT_TRUE(requests.empty()) << requests.dump();
  EXPECT_TRUE(installed().empty());

  // verify says what the package is, from its key.
  auto r = tavik({"verify", renamed.string()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("  Plugin ID: " + project.devId +
                       "\n  モード: pre (開発キー)\n  作業ツリー: 一致しません ("
                       "作成時の入力の記録がありません)\n"),
            std::string::npos)
      << r.out;
  r = tavik({"verify", "--json", pre.string()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  json doc = json::parse(r.out);
  EXPECT_EQ(doc["mode"], "pre");
  EXPECT_EQ(doc["pluginId"], project.devId);
  EXPECT_EQ(doc["matchesWorkingTree"], true);
  EXPECT_EQ(doc["staleReason"], nullptr);

  // Sent on purpose, it goes, under the development ID.
  r = tavik({"deploy", "--force", "--mode", "pre", "--file", pre.string()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_EQ(installed().size(), 1u);
  EXPECT_EQ(installed()[0]["pluginId"], project.devId);
}

// The package question labels each package with its key and version, and a
// preview picked for production is sent only after an explicit yes (the
// answer starts on no).
TEST_F(DeployIdentity, PackageListLabelsKeysAndAsksBeforeAPreview) {
  makeProject();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(tavik({"build", "--mode", "prod", "--skip-version"}).status, 0);
  ASSERT_EQ(tavik({"build", "--mode", "pre", "--skip-version"}).status, 0);
  const std::string question =
      "dist/Sample-pre-v1.0.0.zip は開発キーで署名されたプレビルドです。本番環境にデプロイしますか?";
  for (const char* answer : {PtySession::kEnter, "y"}) {
    SCOPED_TRACE(answer);
    auto s = tavikOnTerminal({"deploy", "--all"});
    ASSERT_TRUE(s->expect("デプロイするファイルを選択")) << s->plainOutput();
    ASSERT_TRUE(s->expect("Sample-pre-v1.0.0.zip  (開発キー, v1.0.0)")) << s->plainOutput();
    ASSERT_TRUE(s->expect("Sample-prod-v1.0.0.zip  (本番キー, v1.0.0)")) << s->plainOutput();
    s->send(PtySession::kDown);  // from "新規ビルド" to the preview
    s->send(PtySession::kEnter);
    ASSERT_TRUE(s->expect(question)) << s->plainOutput();
    s->send(answer);
    EXPECT_EQ(s->wait(60s), 0) << s->plainOutput();
    if (std::string(answer) == PtySession::kEnter) {
      EXPECT_EQ(s->plainOutput().find("デプロイ中"), std::string::npos) << s->plainOutput();
      EXPECT_TRUE(installed().empty());
    } else {
      EXPECT_NE(stripAnsi(s->output()).find("  Plugin ID: " + project.devId + " (v1.0.0)"), std::string::npos)
          << s->plainOutput();
      ASSERT_EQ(installed().size(), 1u);
      EXPECT_EQ(installed()[0]["pluginId"], project.devId);
    }
  }
  // The production package asks nothing more.
  auto s = tavikOnTerminal({"deploy", "--all"});
  ASSERT_TRUE(s->expect("Sample-prod-v1.0.0.zip  (本番キー, v1.0.0)")) << s->plainOutput();
  s->send(PtySession::kDown);
  s->send(PtySession::kDown);
  s->send(PtySession::kEnter);
  ASSERT_EQ(s->wait(60s), 0) << s->plainOutput();
  EXPECT_EQ(s->plainOutput().find("プレビルドです"), std::string::npos) << s->plainOutput();
  const json plugins = installed();
  ASSERT_EQ(plugins.size(), 2u);
  EXPECT_TRUE(plugins[0]["pluginId"] == project.prodId || plugins[1]["pluginId"] == project.prodId)
      << plugins;
}

// Each kind of build input changed after a build makes deploy --force build
// again, and the line names it; a dry run says the same and changes nothing.
// An untouched tree reuses the package without running Vite.
TEST_F(DeployIdentity, EveryBuildInputChangeRebuilds) {
  makeProject();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(tavik({"build", "--mode", "prod", "--skip-version"}).status, 0);
  const std::string package = "dist/Sample-prod-v1.0.0.zip";
  const fs::path dir = project.dir;
  auto append = [&](const std::string& relative, const std::string& text) {
    const fs::path path = dir / relative;
    writeText(path, (fs::exists(path) ? readText(path) : "") + text);
  };
  const bool lockThere = fs::exists(dir / "package-lock.json");
  const std::string newIcon = readText(dir / "icon.png") + "changed";
  struct Change {
    const char* what;
    std::function<void()> make;
    std::string reason;
  } changes[] = {
      {".env value", [&] { append(".env", "VITE_GREETING=changed\n"); },
       fs::exists(dir / ".env") ? ".env が変更されています" : ".env が追加されています"},
      {"icon", [&] { writeText(dir / "icon.png", newIcon); }, "icon.png が変更されています"},
      {"package.json", [&] { append("package.json", "\n"); }, "package.json が変更されています"},
      {"lock file", [&] { append("package-lock.json", lockThere ? "\n" : "{}\n"); },
       lockThere ? "package-lock.json が変更されています" : "package-lock.json が追加されています"},
      {"tsconfig.json", [&] { append("tsconfig.json", "\n"); }, "tsconfig.json が変更されています"},
      {"vite.config.ts", [&] { append(".tavik/vite.config.ts", "// changed\n"); },
       ".tavik/vite.config.ts が変更されています"},
      {"a source restored with an old time",
       [&] {
         append("src/main/App.tsx", "// changed\n");
         ASSERT_EQ(runProgram("touch", {"-d", "2000-01-01", (dir / "src/main/App.tsx").string()}).status, 0);
       },
       "src/main/App.tsx が変更されています"},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.what);
    change.make();
    const size_t requests = standin->getJson("/standin/requests.json")["requests"].size();
    const std::string stale = package + " は作業ツリーと一致しません (" + change.reason + ")";

    const auto before = distFiles(dir);
    const int runs = viteRuns();
    auto r = tavik({"deploy", "--dry-run"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "→ パッケージ: 新規ビルド (prod, 本番キー)\n  Plugin ID: " + project.prodId +
                         " (v1.0.0)\n  ビルドします: " + stale + "\n→ デプロイ先:\n  production (" +
                         standin->domain() + ")\n✓ 確認のみのため、何も変更していません\n");
    r = tavik({"deploy", "--dry-run", "--json"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(
        json::parse(r.out),
        (json{{"dryRun", true},
              {"package", nullptr},
              {"mode", "prod"},
              {"pluginId", project.prodId},
              {"version", "1.0.0"},
              {"build", true},
              {"reason", stale},
              {"targets", json::array({json{{"name", "production"}, {"domain", standin->domain()}}})}}));
    EXPECT_EQ(distFiles(dir), before);
    EXPECT_EQ(viteRuns(), runs);
    EXPECT_EQ(standin->getJson("/standin/requests.json")["requests"].size(), requests);

    r = tavik({"deploy", "--force"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(r.out.starts_with("→ " + stale + "。ビルドし直します\n\n→ 本番ビルドを開始...\n\n")) << r.out;
    EXPECT_EQ(viteRuns(), runs + 2);
    EXPECT_NE(distFiles(dir), before);
    // The next dry run finds the new package current.
    r = tavik({"deploy", "--dry-run"});
    EXPECT_NE(r.out.find("  作成済みのパッケージを使います: 作業ツリーと一致\n"), std::string::npos) << r.out;
  }
  EXPECT_EQ(installedFile(project.prodId, "icon.png"), newIcon);
  EXPECT_EQ(installed().size(), 1u);

  // Untouched: the package is reused, Vite not run; --json says so.
  const int runs = viteRuns();
  auto r = tavik({"deploy", "--force", "--json"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(viteRuns(), runs);
  json doc = json::parse(r.out);
  EXPECT_EQ(doc["package"], (dir / package).string());
  EXPECT_EQ(doc["mode"], "prod");
  EXPECT_EQ(doc["rebuilt"], false);
  EXPECT_EQ(doc["pluginId"], project.prodId);

  // A changed input that is then put back as it was is no change.
  const std::string app = readText(dir / "src/main/App.tsx");
  writeText(dir / "src/main/App.tsx", app + "// for a moment\n");
  writeText(dir / "src/main/App.tsx", app);
  r = tavik({"deploy", "--force"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(viteRuns(), runs);
  EXPECT_TRUE(r.out.starts_with("→ パッケージ: " + package + "\n")) << r.out;
}

// With the real Vite: what .env, the icon and a source restored with an old
// time hold reaches the installed plug-in after deploy --force.
TEST_F(DeployIdentity, RealViteInstallsTheNewContent) {
  makeProject(false);
  ASSERT_FALSE(HasFatalFailure());
  const fs::path dir = project.dir;
  writeText(dir / ".env", "VITE_GREETING=greeting-one\n");
  const std::string main = readText(dir / "src/main/main.tsx");
  auto setMain = [&](const std::string& value) {
    writeText(dir / "src/main/main.tsx",
              main + "\n(window as unknown as { greeting?: string }).greeting = " + value + ";\n");
  };
  setMain("import.meta.env.VITE_GREETING");
  auto deploy = [&] {
    auto r = tavik({"deploy", "--force"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return r.out;
  };
  auto script = [&] { return installedFile(project.prodId, "js/desktop.js"); };

  deploy();
  EXPECT_NE(script().find("greeting-one"), std::string::npos) << script();

  writeText(dir / ".env", "VITE_GREETING=greeting-two\n");
  std::string out = deploy();
  EXPECT_NE(out.find("(.env が変更されています)。ビルドし直します"), std::string::npos) << out;
  EXPECT_NE(script().find("greeting-two"), std::string::npos) << script();

  const std::string icon = readText(dir / "icon.png") + "new";
  writeText(dir / "icon.png", icon);
  out = deploy();
  EXPECT_NE(out.find("(icon.png が変更されています)"), std::string::npos) << out;
  EXPECT_EQ(installedFile(project.prodId, "icon.png"), icon);

  setMain("\"from-the-source\"");
  ASSERT_EQ(runProgram("touch", {"-d", "2000-01-01", (dir / "src/main/main.tsx").string()}).status, 0);
  out = deploy();
  EXPECT_NE(out.find("(src/main/main.tsx が変更されています)"), std::string::npos) << out;
  EXPECT_NE(script().find("from-the-source"), std::string::npos) << script();

  out = deploy();
  EXPECT_EQ(out.find("バンドル中"), std::string::npos) << out;
  EXPECT_TRUE(out.starts_with("→ パッケージ: dist/Sample-prod-v1.0.0.zip\n")) << out;
}

}  // namespace
}  // namespace tavik::test
