// `tavik deploy` against platform stand-ins: the package chosen (newest with
// --force, a given file, a new build), the targets served one after another
// whatever fails, the summary, and a production environment added through
// the terminal. Passwords come from the settings file as an earlier release
// stored them; the child never reaches a credential store.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "support/config_fixture.hpp"
#include "support/dev_support.hpp"
#include "support/plugin_project.hpp"
#include "support/pty_session.hpp"
#include "sys/files/files.hpp"

namespace tavik::test {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    out.push_back(text.substr(start, nl - start));
  }
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

json installedPlugins(const Standin& s) { return s.getJson("/standin/plugins.json")["plugins"]; }

class Deploy : public PluginProjectTest {
 protected:
  void SetUp() override {
    if (!standinAvailable()) GTEST_SKIP() << "platform-standin not built";
    writeFakeNpx(tmp.path / "bin");
  }
  void makeProject(const std::vector<ProdSettings>& prod, const fs::path& caFile, bool fakeVite = true) {
    PluginProjectOptions options;
    options.prod = prod;
    project = makePluginProject(tmp.path / "p", options);
    ASSERT_FALSE(HasFatalFailure());
    env = isolatedEnvironment(runtime.path);
    if (!caFile.empty()) env.set["SSL_CERT_FILE"] = caFile.string();
    if (fakeVite) useFakeNpx(env, tmp.path / "bin", tmp.path / "vite.log");
  }
  // Answers the four questions of a new production environment, then, as no
  // credential store takes its password, the offer of .env with `keep`
  // (Enter: the default, no).
  static void answerNewEnvironment(PtySession& s, const std::string& name, const std::string& domain,
                                   const std::string& keep = "\r") {
    ASSERT_TRUE(s.expect("本番環境名")) << s.plainOutput();
    s.send(name + "\r");
    ASSERT_TRUE(s.expect("nimbase ドメイン")) << s.plainOutput();
    s.send(domain + "\r");
    ASSERT_TRUE(s.expect("nimbase ユーザー名")) << s.plainOutput();
    s.send("a\r");
    ASSERT_TRUE(s.expect("nimbase パスワード")) << s.plainOutput();
    s.send("b\r");
    ASSERT_TRUE(s.expect(kKeepInDotenv)) << s.plainOutput();
    s.send(keep);
  }
  // Dates every source a build reads (src/ and the manifest) back to `when`.
  void ageSources(fs::file_time_type when) const {
    fs::last_write_time(project.dir / ".tavik/manifest.json", when);
    fs::last_write_time(project.dir / "src", when);
    for (const auto& e : fs::recursive_directory_iterator(project.dir / "src"))
      fs::last_write_time(e.path(), when);
  }
  // A production package built by tavik with the stand-in npx.
  fs::path buildPackage() {
    auto r = tavik({"build", "--mode", "prod", "--skip-version"});
    EXPECT_EQ(r.status, 0) << r.err;
    return project.dir / "dist/Sample-prod-v1.0.0.zip";
  }
};

// Four environments: one that works, one whose password the platform refuses,
// one without a user name and one whose password is nowhere. The newest
// package of dist goes to each in turn without a question.
TEST_F(Deploy, ForceTakesTheNewestPackageAndServesEveryTarget) {
  Standin good;
  Standin refusing;
  // Each stand-in has a CA of its own; the child trusts both.
  const fs::path bundle = tmp.write("ca-bundle.pem", readText(good.caFile) + readText(refusing.caFile));
  makeProject({{"first", good.domain(), {"a", "b"}},
               {"second", refusing.domain(), {"a", "wrong"}},
               {"third", good.domain(), {"", ""}},
               {"fourth", good.domain(), {"a", ""}}},
              bundle);
  ASSERT_FALSE(HasFatalFailure());
  const fs::path built = buildPackage();
  const fs::path dist = project.dir / "dist";
  // A preview beside it, its name made to look like a production package.
  ASSERT_EQ(tavik({"build", "--mode", "pre", "--skip-version"}).status, 0);
  fs::rename(dist / "Sample-pre-v1.0.0.zip", dist / "Y-prod-v1.zip");
  const auto now = fs::file_time_type::clock::now();
  struct Dated {
    std::string name;
    int ageSeconds;
  } dated[] = {{"A-prod-v1.zip", 300}, {"B-prod-v1.zip", 100}, {"C-prod-v1.zip", 200}, {"Z-prod-v1.ZIP", 0}};
  for (const auto& d : dated) {
    fs::copy_file(built, dist / d.name);
    // Its record goes with it: the copy is the build of this tree too.
    fs::copy_file(dist / (built.filename().string() + ".inputs.json"), dist / (d.name + ".inputs.json"));
    fs::last_write_time(dist / d.name, now - std::chrono::seconds(d.ageSeconds));
  }
  fs::last_write_time(built, now - 400s);
  ageSources(now - 1000s);
  fs::create_directory(dist / "D-prod-v1.zip");  // a folder is no package, however new
  // Nor is a symbolic link, whatever it points at: here a secret, newer than all.
  fs::create_symlink(tmp.write("secret.txt", "TAVIK_PASSWORD=hunter2"), dist / "ZZ-prod-v1.zip");
  // Nor a package of the other key, however new and whatever its name.
  fs::last_write_time(dist / "Y-prod-v1.zip", now);

  // Every target is served and summed up; the failures make the status 1
  // with nothing more said.
  auto r = tavik({"deploy", "--force"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  auto out = lines(r.out);
  ASSERT_EQ(out.size(), 13u) << r.out;
  EXPECT_EQ(out[0], "→ パッケージ: dist/B-prod-v1.zip");
  EXPECT_EQ(out[1], "→ プラグインをデプロイ中...");
  EXPECT_EQ(out[2], "");
  EXPECT_EQ(out[3], "✓ first");
  EXPECT_EQ(out[4], "  Plugin ID: " + project.prodId + " (v1.0.0)");
  EXPECT_EQ(out[5],
            "✗ second: アップロードエラー: 401 Unauthorized - authentication failed: check the user name and "
            "password (AUTH_FAILED)");
  EXPECT_TRUE(out[6].starts_with("  ")) << "what to do: " << out[6];
  EXPECT_EQ(out[7], "✗ third: 認証情報が設定されていません");
  EXPECT_EQ(out[8],
            "  環境変数で指定できます: TAVIK_PROD_THIRD_USERNAME (または TAVIK_PROD_USERNAME), "
            "TAVIK_PROD_THIRD_PASSWORD (または TAVIK_PROD_PASSWORD)");
  EXPECT_EQ(out[9], "✗ fourth: 認証情報が設定されていません");
  EXPECT_EQ(out[10], "  環境変数で指定できます: TAVIK_PROD_FOURTH_PASSWORD (または TAVIK_PROD_PASSWORD)");
  EXPECT_EQ(out[11], "");
  EXPECT_EQ(out[12], "! 1環境へのデプロイが完了、3環境で失敗");

  json uploads = json::array();
  const json requests = good.getJson("/standin/requests.json");
  for (const auto& req : requests["requests"]) {
    if (req.contains("file")) uploads.push_back(req["file"]["filename"]);
  }
  EXPECT_EQ(uploads, json({"B-prod-v1.zip"})) << requests.dump();
  ASSERT_EQ(installedPlugins(good).size(), 1u);
  EXPECT_EQ(installedPlugins(good)[0]["pluginId"], project.prodId);
  EXPECT_TRUE(installedPlugins(refusing).empty());

  // Quiet: one line per environment, nothing else.
  auto q = tavik({"-q", "deploy", "--force"});
  EXPECT_EQ(q.status, 1) << q.out << q.err;
  EXPECT_EQ(q.err, "");
  auto quietOut = lines(q.out);
  ASSERT_EQ(quietOut.size(), 4u) << q.out;
  EXPECT_EQ(quietOut[0], "✓ first: Plugin ID: " + project.prodId + " (v1.0.0)");
  EXPECT_TRUE(quietOut[1].starts_with("✗ second: アップロードエラー: 401 Unauthorized - ")) << quietOut[1];
  EXPECT_EQ(
      quietOut[2],
      "✗ third: 認証情報が設定されていません（環境変数で指定できます: TAVIK_PROD_THIRD_USERNAME (または "
      "TAVIK_PROD_USERNAME), TAVIK_PROD_THIRD_PASSWORD (または TAVIK_PROD_PASSWORD)）");
  EXPECT_EQ(
      quietOut[3],
      "✗ fourth: 認証情報が設定されていません（環境変数で指定できます: TAVIK_PROD_FOURTH_PASSWORD (または "
      "TAVIK_PROD_PASSWORD)）");
}

// Whatever fails at a target, its result line names the environment: the
// platform unreachable, its refusal of the upload, the import refused.
TEST_F(Deploy, EveryFailureNamesItsEnvironment) {
  Standin good;
  Standin refusingImports({"--import-status", "500"});
  const fs::path bundle =
      tmp.write("ca-bundle.pem", readText(good.caFile) + readText(refusingImports.caFile));
  makeProject({{"reachable", good.domain(), {"a", "b"}},
               {"offline", "localhost:1", {"a", "b"}},
               {"refusing", good.domain(), {"a", "wrong"}},
               {"importless", refusingImports.domain(), {"a", "b"}}},
              bundle);
  ASSERT_FALSE(HasFatalFailure());
  const fs::path package = buildPackage();
  auto r = tavik({"deploy", "--force", "--file", package.string()});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const auto out = lines(r.out);
  ASSERT_EQ(out.size(), 12u) << r.out;
  EXPECT_EQ(out[3], "✓ reachable");
  EXPECT_EQ(out[4], "  Plugin ID: " + project.prodId + " (v1.0.0)");
  EXPECT_TRUE(
      out[5].starts_with("✗ offline: アップロードエラー: Post \"https://localhost:1/n/v1/file.json\": "))
      << out[5];
  // What to do follows the line of a failure the user can mend.
  EXPECT_EQ(
      out[6],
      "  ドメインが正しいか確認してください (変更するには tavik config)。ネットワークに接続できないときは "
      "tavik dev --skip-deploy でデプロイせずに起動できます");
  // The platform's JSON answer by its message, under one prefix.
  EXPECT_EQ(
      out[7],
      "✗ refusing: アップロードエラー: 401 Unauthorized - authentication failed: check the user name and "
      "password (AUTH_FAILED)");
  EXPECT_EQ(out[8],
            "  資格情報ストア (または .tavik/config.json) の認証情報が拒否されました。tavik config "
            "の「本番環境の管理」で refusing の認証情報を入力し直してください");
  EXPECT_EQ(out[9],
            "✗ importless: インポートエラー: APIエラー: 500 Internal Server Error - failure injected by "
            "platform-standin (INJECTED_FAILURE)");
  EXPECT_EQ(out[10], "");
  EXPECT_EQ(out[11], "! 1環境へのデプロイが完了、3環境で失敗");

  // --json: each failure with the same text and a stable code.
  r = tavik({"deploy", "--force", "--json", "--file", package.string()});
  EXPECT_EQ(r.status, 1) << r.err;
  const json doc = json::parse(r.out);
  std::vector<json> codes;
  for (const auto& target : doc["targets"]) codes.push_back(target["code"]);
  EXPECT_EQ(codes, (std::vector<json>{nullptr, "unreachable", "auth-failed", "platform-error"})) << r.out;
  EXPECT_EQ(doc["targets"][2]["error"],
            "アップロードエラー: 401 Unauthorized - authentication failed: check the user name and password "
            "(AUTH_FAILED)");
}

// A mode other than prod and pre is refused before anything is read, as
// build refuses it.
TEST_F(Deploy, UnknownModeIsRefused) {
  TempDir empty;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"deploy", "--mode", "dev"},
        std::vector<std::string>{"deploy", "--force", "--mode", "bogus"}}) {
    auto r = runTavik(args, runOptions(empty.path, isolatedEnvironment(runtime.path)));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("Error: 無効なモードです: " + args.back() +
                                  " (prod または pre を指定してください)\n"))
        << r.err;
  }
}

// The authenticated user of each upload the stand-in saw, in order.
std::vector<std::string> uploadUsers(const Standin& s) {
  std::vector<std::string> users;
  const json requests = s.getJson("/standin/requests.json");
  for (const auto& req : requests["requests"]) {
    if (req.contains("file")) users.push_back(req["user"].is_string() ? req["user"].get<std::string>() : "?");
  }
  return users;
}

// A machine without a credential store: what the settings lack comes from
// TAVIK_PROD_<NAME>_..., else TAVIK_PROD_..., from the environment or .env;
// what the settings hold wins; the values are written nowhere.
TEST_F(Deploy, CredentialsFromTheEnvironmentForCi) {
  Standin standin({"--user", "ci-user:ci-secret-1", "--user", "shared-user:ci-secret-2"});
  makeProject({{"production", standin.domain(), {"", ""}},
               {"staging-eu", standin.domain(), {"a", ""}},
               {"本番", standin.domain(), {"", ""}},
               {"settings win", standin.domain(), {"a", "b"}},
               {"none", standin.domain(), {"", ""}}},
              standin.caFile);
  ASSERT_FALSE(HasFatalFailure());
  const fs::path package = buildPackage();
  env.set["TAVIK_PROD_PRODUCTION_USERNAME"] = "ci-user";
  env.set["TAVIK_PROD_PRODUCTION_PASSWORD"] = "ci-secret-1";
  env.set["TAVIK_PROD____USERNAME"] = "ci-user";  // 本番: two characters
  env.set["TAVIK_PROD____PASSWORD"] = "ci-secret-1";
  env.set["TAVIK_PROD_SETTINGS_WIN_USERNAME"] = "ci-user";
  env.set["TAVIK_PROD_SETTINGS_WIN_PASSWORD"] = "wrong";
  // The environment wins over .env for the same name.
  env.set["TAVIK_PROD_STAGING_EU_PASSWORD"] = "b";
  tmp.write("p/.env", "TAVIK_PROD_STAGING_EU_PASSWORD=wrong\n");

  auto r = tavik({"deploy", "--force", "--file", package.string()});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  const std::string id = "  Plugin ID: " + project.prodId + " (v1.0.0)";
  auto ok = [](const std::string& name) { return "✓ " + name; };
  EXPECT_EQ(lines(r.out),
            (std::vector<std::string>{
                "→ パッケージ: dist/Sample-prod-v1.0.0.zip", "→ プラグインをデプロイ中...", "",
                ok("production"), id, ok("staging-eu"), id, ok("本番"), id, ok("settings win"), id,
                "✗ none: 認証情報が設定されていません",
                "  環境変数で指定できます: TAVIK_PROD_NONE_USERNAME (または TAVIK_PROD_USERNAME), "
                "TAVIK_PROD_NONE_PASSWORD (または TAVIK_PROD_PASSWORD)",
                "", "! 4環境へのデプロイが完了、1環境で失敗"}))
      << r.out;
  EXPECT_EQ(uploadUsers(standin), (std::vector<std::string>{"ci-user", "a", "ci-user", "a"}))
      << standin.get("/standin/requests.json");

  // The shared pair serves the rest, here from .env; a user name already
  // set leaves only the password to name.
  writeProjectConfig(project.dir,
                     PluginProjectOptions{.prod = {{"none", standin.domain(), {"", ""}},
                                                   {"half", standin.domain(), {"shared-user", ""}}}});
  tmp.write("p/.env", "TAVIK_PROD_USERNAME=shared-user\nTAVIK_PROD_PASSWORD=ci-secret-2\n");
  r = tavik({"deploy", "--force", "--file", package.string()});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("✓ 2環境へのデプロイが完了しました"), std::string::npos) << r.out;
  tmp.write("p/.env", "TAVIK_PROD_USERNAME=shared-user\n");
  r = tavik({"deploy", "--force", "--file", package.string()});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("✗ half: 認証情報が設定されていません\n"
                       "  環境変数で指定できます: TAVIK_PROD_HALF_PASSWORD (または TAVIK_PROD_PASSWORD)\n"),
            std::string::npos)
      << r.out;

  // Nothing of it reached the project's files.
  for (const char* secret : {"ci-secret-1", "ci-secret-2", "ci-user"}) {
    for (const auto& e : fs::recursive_directory_iterator(project.dir / ".tavik")) {
      if (e.is_regular_file()) {
        EXPECT_EQ(readText(e.path()).find(secret), std::string::npos) << e.path();
      }
    }
  }
}

// No package yet: --force builds one with real Vite, without a question, as
// prod when no mode is given.
TEST_F(Deploy, ForceWithoutPackagesBuildsAProductionPackage) {
  Standin standin;
  makeProject({{"production", standin.domain(), {"a", "b"}}}, standin.caFile, false);
  ASSERT_FALSE(HasFatalFailure());
  auto r = tavik({"deploy", "--force"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out,
            "→ 本番ビルドを開始...\n\n○ バンドル中... ✓\n\n→ パッケージ: dist/Sample-prod-v1.0.0.zip\n"
            "→ プラグインをデプロイ中...\n\n✓ production\n  Plugin ID: " +
                project.prodId + " (v1.0.0)\n\n✓ 1環境へのデプロイが完了しました\n");
  EXPECT_TRUE(fs::exists(project.dir / "dist/Sample-prod-v1.0.0.zip"));
  auto plugins = installedPlugins(standin);
  ASSERT_EQ(plugins.size(), 1u);
  EXPECT_EQ(plugins[0]["pluginId"], project.prodId);
  EXPECT_EQ(plugins[0]["manifest"]["name"]["en"], "Sample");
  std::set<std::string> files(plugins[0]["files"].begin(), plugins[0]["files"].end());
  for (const char* f :
       {"js/desktop.js", "js/mobile.js", "js/config.js", "css/desktop.css", "html/config.html"}) {
    EXPECT_TRUE(files.count(f)) << f;
  }
}

// --mode pre with --all: a preview build without questions, reported and
// installed under the development plug-in ID.
TEST_F(Deploy, PreviewBuildInstallsUnderTheDevelopmentId) {
  Standin standin;
  makeProject({{"production", standin.domain(), {"a", "b"}}}, standin.caFile);
  ASSERT_FALSE(HasFatalFailure());
  auto r = tavik({"deploy", "--all", "--mode", "pre"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(r.out.starts_with("→ プレビルドを開始...\n\n○ バンドル中... ✓\n\n")) << r.out;
  EXPECT_NE(r.out.find("  Plugin ID: " + project.devId + " (v1.0.0)\n"), std::string::npos) << r.out;
  auto plugins = installedPlugins(standin);
  ASSERT_EQ(plugins.size(), 1u);
  EXPECT_EQ(plugins[0]["pluginId"], project.devId);
  EXPECT_EQ(plugins[0]["manifest"]["name"]["en"], "[DEV] Sample");

  // The same package deployed again by name, a preview on purpose, reports
  // the ID it installs under.
  r = tavik({"deploy", "--all", "--mode", "pre", "--file", "dist/Sample-pre-v1.0.0.zip"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("  Plugin ID: " + project.devId + " (v1.0.0)\n"), std::string::npos) << r.out;
}

// After a dev session dist/ holds only the pre-build (development ID, "[開発]"
// name). A forced deploy takes only a package of the requested mode's key,
// and only while it is the build of the working tree; otherwise it builds
// first. Production never receives the development ID.
TEST_F(Deploy, ForceDeploysOnlyACurrentPackageOfTheRequestedMode) {
  Standin standin;
  makeProject({{"production", standin.domain(), {"a", "b"}}}, standin.caFile);
  ASSERT_FALSE(HasFatalFailure());
  const fs::path viteLog = tmp.path / "vite.log";
  auto builds = [&] { return fs::exists(viteLog) ? count(readText(viteLog), "\n") : 0; };
  ASSERT_EQ(tavik({"build", "--mode", "pre", "--skip-version"}).status, 0);
  const fs::path pre = project.dir / "dist/Sample-pre-v1.0.0.zip";
  ASSERT_TRUE(fs::exists(pre));

  // The pre-build is newest and current, but not of the mode asked for.
  int before = builds();
  auto r = tavik({"deploy", "--force", "--mode", "prod"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_GT(builds(), before);
  EXPECT_TRUE(
      r.out.starts_with("→ dist に本番キーのパッケージがありません。ビルドします\n\n"
                        "→ 本番ビルドを開始...\n\n○ バンドル中... ✓\n\n→ パッケージ: "
                        "dist/Sample-prod-v1.0.0.zip\n"))
      << r.out;
  EXPECT_NE(r.out.find("  Plugin ID: " + project.prodId + " (v1.0.0)\n"), std::string::npos) << r.out;

  // Nothing changed since: the package is taken as it is, and named.
  before = builds();
  r = tavik({"deploy", "--force"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(builds(), before) << r.out;
  EXPECT_TRUE(r.out.starts_with("→ パッケージ: dist/Sample-prod-v1.0.0.zip\n→ プラグインをデプロイ中..."))
      << r.out;

  // Any change to what a build reads makes the package stale.
  struct Change {
    const char* what;
    std::function<void()> make;
    std::string reason;
  } changes[] = {
      {"a source edited",
       [&] {
         writeText(project.dir / "src/main/App.tsx", readText(project.dir / "src/main/App.tsx") + "\n");
       },
       "src/main/App.tsx が変更されています"},
      {"the manifest edited",
       [&] {
         writeText(project.dir / ".tavik/manifest.json",
                   readText(project.dir / ".tavik/manifest.json") + "\n");
       },
       ".tavik/manifest.json が変更されています"},
      {"a public file added", [&] { tmp.write("p/public/robots.txt", "x\n"); },
       "public/robots.txt が追加されています"},
      {"a source removed", [&] { fs::remove(project.dir / "src/main/style.css"); },
       "src/main/style.css が削除されています"},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.what);
    change.make();
    before = builds();
    r = tavik({"deploy", "--force"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_GT(builds(), before) << r.out;
    EXPECT_TRUE(r.out.starts_with("→ dist/Sample-prod-v1.0.0.zip は作業ツリーと一致しません (" +
                                  change.reason + ")。ビルドし直します\n\n→ 本番ビルドを開始...\n\n"))
        << r.out;
  }

  // So far the platform received production packages only.
  json plugins = installedPlugins(standin);
  ASSERT_EQ(plugins.size(), 1u) << plugins.dump();
  EXPECT_EQ(plugins[0]["pluginId"], project.prodId);
  EXPECT_EQ(plugins[0]["manifest"]["name"]["en"], "Sample");

  // The pre mode takes the pre-build, which a source change also outdated.
  r = tavik({"deploy", "--force", "--mode", "pre"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("→ プレビルドを開始..."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("→ パッケージ: dist/Sample-pre-v1.0.0.zip\n"), std::string::npos) << r.out;

  // --file with --mode pre deploys exactly the file named, whatever its age.
  r = tavik({"deploy", "--force", "--mode", "pre", "--file", pre.string()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(r.out.starts_with("→ パッケージ: dist/Sample-pre-v1.0.0.zip\n")) << r.out;
}

TEST_F(Deploy, FailuresBeforeAnyTarget) {
  Standin standin;
  makeProject({{"production", standin.domain(), {"a", "b"}}}, standin.caFile);
  ASSERT_FALSE(HasFatalFailure());
  TempDir empty, broken, unreadable;
  broken.write(".tavik/config.json", "{");
  fs::create_directories(unreadable.path / ".tavik/config.json");
  struct Case {
    fs::path dir;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      // A settings file that is there but cannot be read says so, with the
      // cause, and does not send the user to init.
      {broken.path,
       {"deploy", "--force"},
       "Error: 設定ファイル .tavik/config.json を読み込めません: json: parse error at line 1"},
      {unreadable.path,
       {"-q", "deploy", "--force"},
       "Error: 設定ファイル .tavik/config.json を読み込めません: read " +
           (unreadable.path / ".tavik/config.json").string() + ": Is a directory\n"},
      {project.dir,
       {"deploy", "--file", "missing.zip"},
       "Error: 指定されたファイルが見つかりません: " + (project.dir / "missing.zip").string() + "\n"},
      {project.dir,
       {"deploy", "--force", "--file", "/nonexistent/x.zip"},
       "Error: 指定されたファイルが見つかりません: /nonexistent/x.zip\n"},
      {empty.path,
       {"deploy", "--force"},
       "Error: 設定ファイルが見つかりません。先に tavik init を実行してください: open " +
           (empty.path / ".tavik/config.json").string() + ": No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir.string() + " " + c.args.back());
    auto r = test::tavik(c.dir, env, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
  }
  const fs::path package = buildPackage();
  fs::remove(project.dir / ".tavik/managed/loader.meta.json");
  auto r = tavik({"deploy", "--all", "--file", package.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("Error: loader.meta.json が見つかりません: open ")) << r.err;
  EXPECT_TRUE(installedPlugins(standin).empty());
}

// The package question lists only names ending in exactly ".zip"; Ctrl+C
// ends the command quietly.
TEST_F(Deploy, PackageQuestionOffersLowerCaseZipOnly) {
  Standin standin;
  makeProject({{"production", standin.domain(), {"a", "b"}}}, standin.caFile);
  ASSERT_FALSE(HasFatalFailure());
  tmp.write("p/dist/a.ZIP", "x");
  tmp.write("p/dist/b.zip", "x");
  auto s = tavikOnTerminal({"deploy", "--all"});
  ASSERT_TRUE(s->expect("デプロイするファイルを選択")) << s->plainOutput();
  ASSERT_TRUE(s->expect("b.zip")) << s->plainOutput();
  s->send(PtySession::kCtrlC);
  EXPECT_EQ(s->wait(), 0) << s->plainOutput();
  EXPECT_TRUE(s->plainOutput().find("新規ビルド") != std::string::npos);
  EXPECT_EQ(s->plainOutput().find("a.ZIP"), std::string::npos) << s->plainOutput();
  EXPECT_EQ(s->plainOutput().find("デプロイ中"), std::string::npos) << s->plainOutput();
}

// A project without production environments asks for one even with --all,
// saves it at once (the password stays out of the file) and deploys to it.
TEST_F(Deploy, NewEnvironmentAddedWithAll) {
  Standin standin;
  makeProject({}, standin.caFile);
  ASSERT_FALSE(HasFatalFailure());
  const fs::path package = buildPackage();
  auto s = tavikOnTerminal({"deploy", "--all", "--file", package.string()});
  ASSERT_TRUE(s->expect("本番環境が設定されていません。")) << s->plainOutput();
  answerNewEnvironment(*s, "staging", " " + standin.domain() + " ");  // localhost:<port>, kept as it is
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(s->wait(60s), 0) << s->plainOutput();
  const std::string out = stripAnsi(s->output());
  EXPECT_NE(out.find("✓ 本番環境を追加しました: staging"), std::string::npos) << out;
  // No credential store here: the warning names the variable that gives
  // this environment's password next time.
  EXPECT_NE(out.find("資格情報ストアを利用できないため、パスワードを保存しませんでした。"
                     ".env の TAVIK_PROD_STAGING_PASSWORD で指定できます"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("  Plugin ID: " + project.prodId + " (v1.0.0)"), std::string::npos) << out;
  EXPECT_NE(out.find("✓ 1環境へのデプロイが完了しました"), std::string::npos) << out;
  EXPECT_EQ(out.find("\nb\r"), std::string::npos) << "password echoed";
  // The marks in basic colours on a terminal.
  EXPECT_NE(s->output().find("\x1b[32m✓\x1b[0m 1環境へのデプロイが完了しました"), std::string::npos)
      << s->output();
  EXPECT_NE(s->output().find("\x1b[36m→\x1b[0m 本番環境が設定されていません。"), std::string::npos);

  const std::string saved = readText(project.dir / ".tavik/config.json");
  json prod = json::parse(saved)["nimbase"]["prod"];
  EXPECT_EQ(prod, json::parse(R"([{"name": "staging", "domain": ")" + standin.domain() +
                              R"(", "auth": {"username": "a"}}])"));
  EXPECT_EQ(saved.find("password"), std::string::npos);
  ASSERT_EQ(installedPlugins(standin).size(), 1u);
}

// Without flags: the mode question (no package yet), then the target
// question with a new environment added; the new one is served after the
// chosen ones.
TEST_F(Deploy, QuestionsChooseModeAndTargetsAndAddOne) {
  Standin first;
  Standin second;
  const fs::path bundle = tmp.write("ca-bundle.pem", readText(first.caFile) + readText(second.caFile));
  makeProject({{"first", first.domain(), {"a", "b"}}}, bundle);
  ASSERT_FALSE(HasFatalFailure());
  auto s = tavikOnTerminal({"deploy"});
  ASSERT_TRUE(s->expect("ビルドモードを選択")) << s->plainOutput();
  ASSERT_TRUE(s->expect("プレビルド")) << s->plainOutput();
  s->send(PtySession::kDown);
  s->send(PtySession::kEnter);
  ASSERT_TRUE(s->expect("デプロイ先を選択")) << s->plainOutput();
  ASSERT_TRUE(s->expect("first (" + first.domain() + ")")) << s->plainOutput();
  s->send(" ");
  s->send(PtySession::kDown);
  s->send(" ");
  s->send(PtySession::kEnter);
  answerNewEnvironment(*s, "second", "127.0.0.1:" + std::to_string(second.port));
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(s->wait(60s), 0) << s->plainOutput();
  const std::string out = stripAnsi(s->output());
  const std::string idLine = "  Plugin ID: " + project.devId + " (v1.0.0)\r\n";
  EXPECT_NE(out.find("✓ first\r\n" + idLine), std::string::npos) << out;
  EXPECT_NE(out.find("✓ second\r\n" + idLine), std::string::npos) << out;
  auto added = out.find("✓ 本番環境を追加しました: second");
  auto deploying = out.find("プラグインをデプロイ中...");
  ASSERT_NE(added, std::string::npos) << out;
  ASSERT_NE(deploying, std::string::npos) << out;
  EXPECT_LT(added, deploying);
  auto firstId = out.find(idLine, deploying);
  ASSERT_NE(firstId, std::string::npos) << out;
  EXPECT_NE(out.find(idLine, firstId + 1), std::string::npos) << out;
  EXPECT_NE(out.find("✓ 2環境へのデプロイが完了しました"), std::string::npos) << out;

  for (const Standin* standin : {&first, &second}) {
    auto plugins = installedPlugins(*standin);
    ASSERT_EQ(plugins.size(), 1u);
    EXPECT_EQ(plugins[0]["pluginId"], project.devId);
  }
  json prod = json::parse(readText(project.dir / ".tavik/config.json"))["nimbase"]["prod"];
  ASSERT_EQ(prod.size(), 2u);
  EXPECT_EQ(prod[1]["name"], "second");
}

bool hasLine(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

mode_t modeOf(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Without a credential store, the password of an environment added through
// deploy's question or the settings menu is offered for .env; kept there
// (private, git-ignored, not in the settings), a later deploy without a
// terminal serves the environment without asking. The password holds the
// characters a careless .env writer would change.
class DeployKeepsPassword : public Deploy {
 protected:
  static constexpr const char* kPassword = "pa\"ss $w#rd\\";

  // Adds the environment `name` through `how` ("deploy" or "config"),
  // accepts the offer, then deploys again through pipes.
  void addKeepAndDeployAgain(const std::string& how, const std::string& name, const std::string& variable) {
    Standin standin({"--user", std::string("c:") + kPassword});
    makeProject({}, standin.caFile);
    ASSERT_FALSE(HasFatalFailure());
    const fs::path package = buildPackage();
    std::string out;
    if (how == "deploy") {
      auto s = tavikOnTerminal({"deploy", "--all", "--file", package.string()});
      ASSERT_TRUE(s->expect("本番環境名")) << s->plainOutput();
      s->send(name + "\r");
      ASSERT_TRUE(s->expect("nimbase ドメイン")) << s->plainOutput();
      s->send(standin.domain() + "\r");
      ASSERT_TRUE(s->expect("nimbase ユーザー名")) << s->plainOutput();
      s->send("c\r");
      ASSERT_TRUE(s->expect("nimbase パスワード")) << s->plainOutput();
      s->send(std::string(kPassword) + "\r");
      ASSERT_TRUE(s->expect(kKeepInDotenv)) << s->plainOutput();
      s->send("y");
      ASSERT_EQ(s->wait(60s), 0) << s->plainOutput();
      out = stripAnsi(s->output());
      // This run deploys with the typed password as well.
      EXPECT_NE(out.find("✓ 1環境へのデプロイが完了しました"), std::string::npos) << out;
    } else {
      ConfigSession s(ptyOptions(project.dir, env, 40, 120));
      s.menu(kProd);
      s.answer("操作を選択してください", "\r");
      s.answer("本番環境名", name + "\r");
      s.answer("nimbase ドメイン", standin.domain() + "\r");
      s.answer("nimbase ユーザー名", "c\r");
      s.answer("nimbase パスワード", std::string(kPassword) + "\r");
      s.answer(kKeepInDotenv, "y");
      s.waitFor("パスワードを .env に保存しました");
      EXPECT_EQ(s.exit(), 0);
      out = stripAnsi(s.pty().output());
    }
    EXPECT_NE(out.find("✓ パスワードを .env に保存しました (" + variable + ")"), std::string::npos) << out;
    EXPECT_EQ(out.find("資格情報ストアを利用できないため"), std::string::npos) << out;
    EXPECT_EQ(out.find(kPassword), std::string::npos) << "password echoed";

    const fs::path dotenv = project.dir / ".env";
    EXPECT_EQ(readText(dotenv), variable + "=\"pa\\\"ss \\$w#rd\\\\\"\n");
    struct stat st {};
    ASSERT_EQ(::stat(dotenv.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const std::string ignored = "\n" + readText(project.dir / ".gitignore");
    EXPECT_NE(ignored.find("\n.env\n"), std::string::npos) << ignored;
    const std::string saved = readText(project.dir / ".tavik/config.json");
    EXPECT_EQ(saved.find("password"), std::string::npos) << saved;

    auto r = tavik({"deploy", "--all", "--file", package.string()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("✓ " + name + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(kPassword), std::string::npos);
    EXPECT_EQ(r.err.find(kPassword), std::string::npos);
    EXPECT_EQ(count(standin.get("/standin/requests.json"), "\"file\""), how == "deploy" ? 2 : 1);
  }
};

TEST_F(DeployKeepsPassword, FromDeploysNewEnvironmentForm) {
  addKeepAndDeployAgain("deploy", "staging", "TAVIK_PROD_STAGING_PASSWORD");
}

// A name that is not all ASCII letters: its variable as the settings warning
// names it.
TEST_F(DeployKeepsPassword, FromTheSettingsMenu) {
  addKeepAndDeployAgain("config", "本番 one", "TAVIK_PROD____ONE_PASSWORD");
}

}  // namespace
}  // namespace tavik::test
