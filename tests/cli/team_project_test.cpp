// A project shared through git: a clone without the settings file (as
// earlier releases left it out of git), builds and checks that need nothing
// from the settings, the commands that do naming the missing file, the
// settings made again from the committed loader metadata, signing keys given
// as CI secrets, and a clone of a committed project building the same
// package as its original.

#include <gtest/gtest.h>

#include <set>

#include <nlohmann/json.hpp>

#include "support/generated_project.hpp"
#include "support/plugin_project.hpp"
#include "support/private_network.hpp"
#include "support/pty_session.hpp"
#include "sys/files/files.hpp"

namespace tavik::test {
namespace {

using json = nlohmann::json;

const char* const kPackage = "dist/Sample-prod-v1.0.0.zip";

std::set<std::string> listDir(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

class TeamProject : public PluginProjectTest {
 protected:
  void SetUp() override { writeFakeNpx(tmp.path / "bin"); }
  // A desktop-only project whose settings file is gone; builds through the
  // stand-in npx unless `realVite`.
  void makeClone(bool realVite = false) {
    project = makePluginProject(tmp.path / "p", {.mobile = false});
    ASSERT_FALSE(HasFatalFailure());
    env = isolatedEnvironment(runtime.path);
    if (!realVite) useFakeNpx(env, tmp.path / "bin", tmp.path / "vite.log");
    fs::remove(project.dir / ".tavik/config.json");
    // The manifest names the desktop alone, as the settings did.
    json manifest = json::parse(readText(project.dir / ".tavik/manifest.json"));
    manifest.erase("mobile");
    ASSERT_TRUE(sys::writeFileAtomic(project.dir / ".tavik/manifest.json", manifest.dump(2)));
  }
};

// build and verify read nothing of the settings but the screens, which the
// manifest names too; from a folder inside the project as from its root.
TEST_F(TeamProject, BuildAndVerifyWorkWithoutTheSettingsFile) {
  makeClone();
  ASSERT_FALSE(HasFatalFailure());
  auto built = test::tavik(project.dir / "src/main", env,
                           {"build", "--mode", "prod", "--skip-version", "--skip-typecheck"});
  ASSERT_EQ(built.status, 0) << built.out << built.err;
  EXPECT_EQ(listDir(project.dir / "dist/plugin/js"), (std::set<std::string>{"desktop.js", "config.js"}));
  const json manifest = json::parse(readText(project.dir / "dist/plugin/manifest.json"));
  EXPECT_TRUE(manifest.contains("desktop"));
  EXPECT_FALSE(manifest.contains("mobile"));

  auto verified = tavik({"verify", kPackage});
  EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
  EXPECT_NE(verified.out.find(project.prodId), std::string::npos) << verified.out;
  EXPECT_FALSE(fs::exists(project.dir / ".tavik/config.json")) << "nothing writes it";
}

// The commands that need the settings say which file is missing and how to
// get it back; in a project with a manifest they never send the user to init.
TEST_F(TeamProject, CommandsThatNeedTheSettingsNameTheMissingFile) {
  makeClone();
  ASSERT_FALSE(HasFatalFailure());
  for (const auto& args : std::vector<std::vector<std::string>>{{"deploy", "--force", "--skip-typecheck"},
                                                                {"upgrade", "--force"}}) {
    auto r = tavik(args);
    EXPECT_EQ(r.status, 1) << args[0] << "\n" << r.out << r.err;
    EXPECT_NE(r.err.find("設定ファイル .tavik/config.json がありません"), std::string::npos)
        << args[0] << r.err;
    EXPECT_NE(r.err.find("tavik dev か tavik config"), std::string::npos) << args[0] << r.err;
    EXPECT_EQ(r.err.find("tavik init"), std::string::npos) << args[0] << r.err;
  }

  // Without a manifest there is no project: init is the way.
  TempDir empty;
  auto r = test::tavik(empty.path, env, {"deploy", "--force"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("tavik init"), std::string::npos) << r.err;
}

// A teammate's dev (or config) makes the development settings again from the
// committed loader metadata and keeps them, then goes on as usual.
TEST_F(TeamProject, DevMakesTheSettingsAgainFromTheLoaderMetadata) {
  makeClone();
  ASSERT_FALSE(HasFatalFailure());
  const json meta = json::parse(readText(project.dir / ".tavik/managed/loader.meta.json"));
  // dev looks at the dev server's port before it asks for credentials.
  PrivateNetwork network;
  // Without a terminal and credentials dev stops after that, saying where
  // they go.
  auto r = tavik({"dev", "--no-browser"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find(".tavik/config.json がないため .tavik/managed/loader.meta.json から作成します"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("認証情報が設定されていません"), std::string::npos) << r.err;
  ASSERT_TRUE(fs::exists(project.dir / ".tavik/config.json"));
  const json settings = json::parse(readText(project.dir / ".tavik/config.json"));
  EXPECT_EQ(settings["schemaVersion"], 1);
  EXPECT_EQ(settings["nimbase"]["dev"]["domain"], meta["nimbase"]["domain"]);
  EXPECT_EQ(settings["dev"]["origin"], "https://localhost:3000");
  EXPECT_EQ(settings["dev"]["entry"]["main"], "/src/main/main.tsx");
  EXPECT_EQ(settings["dev"]["entry"]["config"], "/src/config/main.tsx");
  EXPECT_EQ(settings["targets"], (json{{"desktop", true}, {"mobile", false}}));
  EXPECT_EQ(settings["packageManager"], "npm");

  // The settings menu does the same on a terminal.
  fs::remove(project.dir / ".tavik/config.json");
  auto s = tavikOnTerminal({"config"});
  ASSERT_TRUE(s->expect("loader.meta.json から作成します")) << s->plainOutput();
  // Ctrl+C at the menu's question, once it is drawn.
  ASSERT_TRUE(s->expect("esc/ctrl+c")) << s->plainOutput();
  s->send(PtySession::kCtrlC);
  EXPECT_EQ(s->wait(), 0) << s->plainOutput();
  EXPECT_TRUE(fs::exists(project.dir / ".tavik/config.json"));
}

// CI keeps the key as a secret: TAVIK_PROD_KEY (TAVIK_DEV_KEY for pre)
// signs instead of the key file, and the package installs under the ID of
// that key. A value that is no key is refused, naming the variable.
TEST_F(TeamProject, SigningKeysFromTheEnvironment) {
  makeClone();
  ASSERT_FALSE(HasFatalFailure());
  const std::string prodKey = readText(project.dir / ".tavik/keys/private.prod.ppk");
  const std::string devKey = readText(project.dir / ".tavik/keys/private.dev.ppk");
  fs::remove_all(project.dir / ".tavik/keys");

  auto missing = tavik({"build", "--mode", "prod", "--skip-version", "--skip-typecheck"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("秘密鍵読み込みエラー"), std::string::npos) << missing.err;

  struct Case {
    const char* mode;
    const char* variable;
    std::string key;
    std::string id;
  };
  for (const Case& c : {Case{"prod", "TAVIK_PROD_KEY", prodKey, project.prodId},
                        Case{"pre", "TAVIK_DEV_KEY", devKey, project.devId}}) {
    env.set[c.variable] = c.key;
    auto r = tavik({"build", "--mode", c.mode, "--skip-version", "--skip-typecheck", "--json"});
    ASSERT_EQ(r.status, 0) << c.mode << "\n" << r.out << r.err;
    EXPECT_EQ(json::parse(r.out)["pluginId"], c.id) << c.mode;
    env.set.erase(c.variable);
  }
  env.set["TAVIK_PROD_KEY"] =
      "-----BEGIN RSA PRIVATE KEY-----\nbm90IGEga2V5\n-----END RSA PRIVATE KEY-----\n";
  auto bad = tavik({"build", "--mode", "prod", "--skip-version", "--skip-typecheck"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("環境変数 TAVIK_PROD_KEY の鍵"), std::string::npos) << bad.err;
  EXPECT_EQ(bad.err.find("bm90IGEga2V5"), std::string::npos) << "the secret is never shown";
}

// The clone of a CI job: settings committed, key files deleted, the key and
// the production credentials as secrets in the environment. deploy --force
// builds and installs the package under the production ID.
TEST_F(TeamProject, DeployFromACloneWithTheKeyAsASecret) {
  if (!standinAvailable()) GTEST_SKIP() << "platform-standin not built";
  Standin standin({"--user", "ci:secret"});
  makeClone();
  ASSERT_FALSE(HasFatalFailure());
  writeProjectConfig(project.dir, {.mobile = false, .prod = {{"production", standin.domain(), {"", ""}}}});
  env.set["SSL_CERT_FILE"] = standin.caFile.string();
  env.set["TAVIK_PROD_KEY"] = readText(project.dir / ".tavik/keys/private.prod.ppk");
  env.set["TAVIK_PROD_USERNAME"] = "ci";
  env.set["TAVIK_PROD_PASSWORD"] = "secret";
  fs::remove_all(project.dir / ".tavik/keys");

  auto r = tavik({"deploy", "--force", "--skip-typecheck"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const json plugins = standin.getJson("/standin/plugins.json")["plugins"];
  ASSERT_EQ(plugins.size(), 1u) << plugins.dump();
  EXPECT_EQ(plugins[0]["pluginId"], project.prodId);
}

// A committed project cloned into a fresh folder with a fresh home: npm ci,
// then the build writes the very package the original checkout writes, with
// no question asked (nothing on standard input, no terminal).
TEST_F(TeamProject, CloneBuildsTheSamePackageAsItsOriginal) {
  project = makePluginProject(tmp.path / "p", {.mobile = false});
  ASSERT_FALSE(HasFatalFailure());
  env = isolatedEnvironment(runtime.path);
  RunOptions git = runOptions(project.dir, env);
  for (const char* name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE"}) git.unsetEnv.emplace_back(name);
  git.env["GIT_AUTHOR_NAME"] = git.env["GIT_COMMITTER_NAME"] = "t";
  git.env["GIT_AUTHOR_EMAIL"] = git.env["GIT_COMMITTER_EMAIL"] = "t@example.com";
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"init", "-q"}, {"add", "-A"}, {"commit", "-q", "-m", "plug-in"}}) {
    auto r = runProgram("git", args, git);
    ASSERT_EQ(r.status, 0) << args[0] << "\n" << r.out << r.err;
  }
  auto tracked = runProgram("git", {"ls-files"}, git);
  EXPECT_NE(tracked.out.find(".tavik/config.json\n"), std::string::npos) << tracked.out;
  EXPECT_EQ(tracked.out.find("node_modules/"), std::string::npos);
  EXPECT_EQ(tracked.out.find(".tavik/certs/"), std::string::npos);

  const fs::path clone = tmp.path / "clone";
  auto cloned = runProgram("git", {"clone", "-q", project.dir.string(), clone.string()}, git);
  ASSERT_EQ(cloned.status, 0) << cloned.err;
  RunOptions npm = runOptions(clone, env);
  for (const auto& [k, v] : npmEnvironment()) npm.env[k] = v;
  auto installed = runProgram("npm", {"ci", "--prefer-offline"}, npm);
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;

  // Each run of tavik has a fresh home folder of its own.
  const std::vector<std::string> build = {"build", "--mode", "prod", "--skip-version"};
  auto original = tavik(build);
  ASSERT_EQ(original.status, 0) << original.out << original.err;
  auto inClone = test::tavik(clone, env, build);
  ASSERT_EQ(inClone.status, 0) << inClone.out << inClone.err;
  EXPECT_EQ(readText(clone / kPackage), readText(project.dir / kPackage));
}

// A type error stops the release build of every TypeScript framework, naming
// the file and line; --skip-typecheck builds all the same. The checker is the
// project's own typecheck script (tsc, vue-tsc, svelte-check).
struct TypeErrorCase {
  std::string framework;
  std::string file;    // where the error goes
  std::string anchor;  // inserted on a line of its own after this text (empty: the start)
  std::string shown;   // how the checker names the place
};

class TypeCheckedBuild : public TeamProject, public ::testing::WithParamInterface<TypeErrorCase> {};

TEST_P(TypeCheckedBuild, ATypeErrorFailsTheBuild) {
  const TypeErrorCase& c = GetParam();
  project = makePluginProject(tmp.path / "p", {.framework = c.framework, .mobile = false});
  ASSERT_FALSE(HasFatalFailure());
  env = isolatedEnvironment(runtime.path);
  const fs::path file = project.dir / c.file;
  std::string text = readText(file);
  const auto at = text.find(c.anchor);
  ASSERT_NE(at, std::string::npos) << text;
  text.insert(at + c.anchor.size(), "\nconst bad: number = 'x'\nconsole.log(bad)\n");
  ASSERT_TRUE(sys::writeFileAtomic(file, text));

  auto failed = tavik({"build", "--mode", "prod", "--skip-version"});
  EXPECT_EQ(failed.status, 1) << failed.out << failed.err;
  EXPECT_NE(failed.err.find("型チェックエラー: npm run typecheck が失敗しました"), std::string::npos)
      << failed.err;
  EXPECT_NE(failed.err.find(c.shown), std::string::npos) << failed.err;
  EXPECT_NE(failed.err.find("--skip-typecheck"), std::string::npos) << failed.err;
  EXPECT_FALSE(fs::exists(project.dir / kPackage));

  auto built = tavik({"build", "--mode", "prod", "--skip-version", "--skip-typecheck"});
  EXPECT_EQ(built.status, 0) << built.out << built.err;
  EXPECT_TRUE(fs::exists(project.dir / kPackage));
}

INSTANTIATE_TEST_SUITE_P(
    EveryTypeScriptFramework, TypeCheckedBuild,
    ::testing::Values(TypeErrorCase{"react", "src/main/main.tsx", "", "src/main/main.tsx(2,7): error TS2322"},
                      TypeErrorCase{"vanilla", "src/main/main.ts", "", "src/main/main.ts(2,7): error TS2322"},
                      TypeErrorCase{"vue", "src/main/App.vue", "<script setup lang=\"ts\">",
                                    "src/main/App.vue(8,7): error TS2322"},
                      TypeErrorCase{"svelte", "src/main/App.svelte", "<script lang=\"ts\">",
                                    "src/main/App.svelte:2:7 Error: Type"}),
    [](const auto& info) { return info.param.framework; });

}  // namespace
}  // namespace tavik::test
