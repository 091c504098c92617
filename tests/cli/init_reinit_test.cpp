// `tavik init` where package.json already exists: the user's files, the
// plug-in identity, the production environments and the package manager are
// kept, the generated parts are written again, and packages are installed
// only when they are missing.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "generator/loader_meta.hpp"
#include "support/init_fixture.hpp"

namespace tavik::test {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kNewProject = {
    "sample",     "--no-create-dir", "--desktop",  "--package-manager", "npm",
    "--username", "first-user",      "--password", "first-pass"};
// Flags for the answers a re-initialisation still needs.
const std::vector<std::string> kAgain = {"--name-ja",        "二回目",     "--name-en",        "Second",
                                         "--description-ja", "説明2",      "--description-en", "About 2",
                                         "--mobile",         "--username", "second-user",      "--password",
                                         "second-pass"};

TEST(InitAgain, KeepsUserFilesAndIdentityAndRewritesTheGeneratedParts) {
  InitFixture fx;
  const fs::path root = fx.project.path;
  auto first = fx.init(kNewProject + answerFlags());
  ASSERT_EQ(first.status, 0) << first.out << first.err;

  // The user's own changes, and generated parts gone stale.
  fx.project.write("src/main/main.tsx", "// my own code\n");
  fx.project.write("eslint.config.js", "// my lint rules\n");
  fx.project.write("package.json",
                   R"({"name": "sample", "devDependencies": {"typescript": "^5"}, "x": "react"})");
  const std::string viteConfig = fx.project.read(".tavik/vite.config.ts");
  const std::string loaderScript = fx.project.read(".tavik/managed/dev-plugin/main-loader.js");
  fx.project.write(".tavik/vite.config.ts", "stale");
  fx.project.write(".tavik/managed/dev-plugin/main-loader.js", "stale");
  auto meta = nlohmann::json::parse(fx.project.read(".tavik/managed/loader.meta.json"));
  meta["tavikVersion"] = "0.0.1";
  fx.project.write(".tavik/managed/loader.meta.json", meta.dump());
  fx.project.write(".tavik/config.json",
                   R"({"schemaVersion": 1, "nimbase": {"dev": {"domain": "old.example"},
                       "prod": [{"name": "本番", "domain": "prod.example"}]}, "packageManager": "yarn"})");
  std::map<std::string, std::string> kept;
  for (const char* f :
       {"src/main/main.tsx", "eslint.config.js", "package.json", ".tavik/manifest.json",
        ".tavik/keys/private.dev.ppk", ".tavik/keys/private.prod.ppk", ".tavik/certs/localhost.pem",
        ".tavik/certs/localhost-key.pem", "src/config/main.tsx", "README.md"}) {
    kept[f] = fx.project.read(f);
  }
  const auto ids = generator::loadLoaderMeta(root)->pluginIds;
  fs::remove(fx.tools.path / "calls.log");
  fx.project.write("node_modules/.package-lock.json", "{}");

  // The framework and language of the metadata are kept; naming the same
  // ones is harmless.
  auto again = fx.init(kAgain + std::vector<std::string>{"--framework", "react"});
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_NE(
      again.out.find("\n→ 既存プロジェクトを再初期化中...\n"
                     "  Vite設定... ✓\n  証明書... ✓\n  秘密鍵... ✓\n  ローダー... ✓\n  ESLint設定... ✓\n"),
      std::string::npos)
      << again.out;
  EXPECT_NE(again.out.find("\n✓ プロジェクトを再初期化しました!\n\nPlugin ID:\n  Dev:  " + ids.dev +
                           "\n  Prod: " + ids.prod + "\n"),
            std::string::npos)
      << again.out;
  EXPECT_EQ(fx.installerCalls(), "");

  for (const auto& [file, bytes] : kept) EXPECT_EQ(fx.project.read(file), bytes) << file;
  EXPECT_EQ(fx.project.read(".tavik/vite.config.ts"), viteConfig);
  EXPECT_EQ(fx.project.read(".tavik/managed/dev-plugin/main-loader.js"), loaderScript);
  auto newMeta = generator::loadLoaderMeta(root);
  ASSERT_TRUE(newMeta);
  EXPECT_EQ(newMeta->tavikVersion, "0.5.1");
  EXPECT_EQ(newMeta->project.name, "sample");
  EXPECT_EQ(newMeta->project.framework, "react");
  EXPECT_EQ(newMeta->nimbase.domain, "acme.nimbase.example");
  EXPECT_TRUE(newMeta->targets.mobile);
  EXPECT_FALSE(newMeta->targets.desktop);
  // Settings afresh, but the production environments and the package
  // manager of the old file stay.
  EXPECT_EQ(fx.project.read(".tavik/config.json"), R"({
  "schemaVersion": 1,
  "nimbase": {
    "dev": {
      "domain": "acme.nimbase.example",
      "auth": {
        "username": "second-user"
      }
    },
    "prod": [
      {
        "name": "本番",
        "domain": "prod.example",
        "auth": {}
      }
    ]
  },
  "dev": {
    "origin": "https://localhost:3000",
    "entry": {
      "main": "/src/main/main.tsx",
      "config": "/src/config/main.tsx"
    }
  },
  "targets": {
    "desktop": false,
    "mobile": true
  },
  "packageManager": "yarn"
})");
  EXPECT_EQ(fileHolding(root, "second-pass"), "");
}

// The usual repair: a first install that failed is done by running init
// again, and the production environments added since survive it.
TEST(InitAgain, InstallsMissingPackagesAndKeepsProductionEnvironments) {
  InitFixture fx;
  const fs::path root = fx.project.path;
  const fs::path npm = fx.tools.path / "bin/npm";
  const std::string recordingNpm = readText(npm);
  fx.tools.write("bin/npm", "#!/bin/sh\necho 'npm ERR! network' >&2\nexit 1\n");
  ::chmod(npm.c_str(), 0755);
  auto first = fx.init(kNewProject + answerFlags());
  EXPECT_EQ(first.status, 1);
  EXPECT_NE(first.err.find("npm ERR! network\nError: インストールエラー: exit status 1\n"), std::string::npos)
      << first.err;
  fx.tools.write("bin/npm", recordingNpm);
  ::chmod(npm.c_str(), 0755);
  auto settings = nlohmann::json::parse(fx.project.read(".tavik/config.json"));
  settings["nimbase"]["prod"] = nlohmann::json::parse(
      R"([{"name": "本番", "domain": "prod.example", "auth": {"username": "deployer"}},
          {"name": "検証", "domain": "staging.example", "auth": {}}])");
  fx.project.write(".tavik/config.json", settings.dump(2));

  auto again = fx.init(kAgain);
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_EQ(fx.installerCalls(), "npm install in " + root.string() + "\n");
  auto after = nlohmann::json::parse(fx.project.read(".tavik/config.json"));
  EXPECT_EQ(after["nimbase"]["prod"], settings["nimbase"]["prod"]);
  EXPECT_EQ(after["packageManager"], "npm");
  EXPECT_EQ(after["nimbase"]["dev"]["auth"]["username"], "second-user");

  // With the packages there, a further re-initialisation installs nothing.
  fx.project.write("node_modules/.package-lock.json", "{}");
  fs::remove(fx.tools.path / "calls.log");
  ASSERT_EQ(fx.init(kAgain).status, 0);
  EXPECT_EQ(fx.installerCalls(), "");
  EXPECT_EQ(nlohmann::json::parse(fx.project.read(".tavik/config.json"))["nimbase"]["prod"],
            settings["nimbase"]["prod"]);
}

TEST(InitAgain, ADeletedManifestIsWrittenAgain) {
  InitFixture fx;
  ASSERT_EQ(fx.init(kNewProject + answerFlags()).status, 0);
  fs::remove(fx.project.path / ".tavik/manifest.json");
  auto again = fx.init(kAgain);
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_NE(again.out.find("既存プロジェクトを再初期化中...\n  manifest.json... ✓\n  Vite設定... ✓\n"),
            std::string::npos)
      << again.out;
  auto manifest = fx.project.read(".tavik/manifest.json");
  EXPECT_NE(manifest.find("二回目"), std::string::npos);
  EXPECT_NE(manifest.find("About 2"), std::string::npos);
}

// The files of a complete project that a re-initialisation must bring back
// when they are missing, compared with a project made in one go.
const char* const kTemplateFiles[] = {"src/main/main.tsx",
                                      "src/main/App.tsx",
                                      "src/main/style.css",
                                      "src/config/main.tsx",
                                      "src/config/index.html",
                                      "src/nimbase.d.ts",
                                      "tsconfig.json",
                                      ".gitignore",
                                      "README.md",
                                      "icon.png"};

// A first init that stopped half-way left part of the scaffold: running init
// again writes every missing template file and keeps those that are there,
// edited or not.
TEST(InitAgain, WritesTheMissingTemplateFilesAndKeepsTheOthers) {
  InitFixture fx;
  ASSERT_EQ(fx.init(kNewProject + answerFlags()).status, 0);
  std::map<std::string, std::string> original;
  for (const char* f : kTemplateFiles) original[f] = fx.project.read(f);
  fs::remove_all(fx.project.path / "src/config");
  for (const char* f : {"tsconfig.json", ".gitignore", "README.md", "icon.png", "src/main/App.tsx"}) {
    fs::remove(fx.project.path / f);
  }
  fx.project.write("src/main/main.tsx", "// my own code\n");
  fx.project.write("src/main/style.css", "");

  auto again = fx.init(kNewProject + answerFlags());
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_NE(
      again.out.find("既存プロジェクトを再初期化中...\n  テンプレート (不足分)... ✓\n  Vite設定... ✓\n"),
      std::string::npos)
      << again.out;
  for (const auto& [file, bytes] : original) {
    const std::string expected =
        file == "src/main/main.tsx" ? "// my own code\n" : (file == "src/main/style.css" ? "" : bytes);
    EXPECT_EQ(fx.project.read(file), expected) << file;
  }

  // A complete project: nothing to write, no such step.
  auto third = fx.init(kNewProject + answerFlags());
  ASSERT_EQ(third.status, 0) << third.out << third.err;
  EXPECT_EQ(third.out.find("テンプレート"), std::string::npos) << third.out;

  if (runProgram("git", {"--version"}).status == 0) {
    RunOptions inProject{.dir = fx.project.path};
    ASSERT_EQ(runProgram("git", {"init", "-q"}, inProject).status, 0);
    fx.project.write(".env", "TAVIK_PASSWORD=secret\n");
    EXPECT_EQ(runProgram("git", {"check-ignore", "-q", ".env"}, inProject).status, 0)
        << ".env is not ignored";
  }
}

// The same after a real full disk: the first init runs on a small tmpfs (in a
// private mount namespace) that fills up while the template is written; once
// there is room again, init completes the project to what a single run makes.
TEST(InitAgain, CompletesAProjectWhoseFirstInitRanOutOfSpace) {
  if (runProgram("unshare", {"-m", "sh", "-c", "mount -t tmpfs -o size=64k tmpfs /mnt"}).status != 0) {
    GTEST_SKIP() << "no private mount namespace with tmpfs here (needs CAP_SYS_ADMIN)";
  }
  InitFixture fx;
  TempDir mountPoint, copy, reference;
  const std::string args = [&] {
    std::string out;
    for (const auto& a : kNewProject + answerFlags()) out += " '" + a + "'";
    return out;
  }();
  // The filler takes all the room but one page: package.json fits, the rest
  // of the template does not. Its name is hidden, so the folder still counts
  // as empty.
  const std::string script =
      "set -u\n"
      "mount --make-rprivate / 2>/dev/null\n"
      "mount -t tmpfs -o size=256k tmpfs \"$P\" || exit 90\n"
      "cd \"$P\"\n"
      "cat /dev/zero > .filler 2>/dev/null\n"
      "truncate -s -4096 .filler\n"
      "\"$TAVIK\" init" +
      args +
      " > \"$OUT/first.out\" 2> \"$OUT/first.err\"; echo $? > \"$OUT/first.status\"\n"
      "cp package.json \"$OUT/first-package.json\" 2>/dev/null\n"
      "ls -A > \"$OUT/first.files\"\n"
      "rm .filler\n"
      "\"$TAVIK\" init" +
      args +
      " > \"$OUT/again.out\" 2> \"$OUT/again.err\"; echo $? > \"$OUT/again.status\"\n"
      "mkdir \"$OUT/project\" && cp -a . \"$OUT/project/\"\n";
  RunOptions o = fx.options();
  o.env["P"] = mountPoint.path.string();
  o.env["OUT"] = copy.path.string();
  o.env["TAVIK"] = TAVIK_BINARY;
  auto r = runProgram("unshare", {"-m", "sh", "-c", script}, o);
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  EXPECT_EQ(copy.read("first.status"), "1\n") << copy.read("first.out") << copy.read("first.err");
  EXPECT_NE(copy.read("first.err").find("Error: プロジェクト生成エラー"), std::string::npos)
      << copy.read("first.err");
  EXPECT_NE(copy.read("first.files").find("package.json"), std::string::npos);
  EXPECT_EQ(copy.read("first.files").find("src"), std::string::npos) << "the disk was not full enough";

  EXPECT_EQ(copy.read("again.status"), "0\n") << copy.read("again.out") << copy.read("again.err");
  EXPECT_NE(copy.read("again.out").find("  テンプレート (不足分)... ✓\n"), std::string::npos)
      << copy.read("again.out");

  // The oracle: the same answers in one run on a roomy disk.
  ASSERT_EQ(fx.init(kNewProject + answerFlags(), reference.path).status, 0);
  const fs::path completed = copy.path / "project";
  auto files = treeOf(completed);
  files.erase(".tavik/tavik.lock");
  EXPECT_EQ(files, treeOf(reference.path));
  for (const char* f : kTemplateFiles) {
    EXPECT_EQ(readText(completed / f), readText(reference.path / f)) << f;
  }
  EXPECT_EQ(readText(completed / "package.json"), copy.read("first-package.json"));
}

// The loader folder is packaged whole: a target dropped by a second run
// takes its script with it, and its manifest names only what is there.
TEST(InitAgain, LoaderScriptsFollowTheChosenTargets) {
  struct Case {
    std::vector<std::string> first, second;
    std::set<std::string> scripts;
  };
  const Case cases[] = {
      {{"--desktop", "--mobile"}, {"--mobile"}, {"main-loader.js", "mobile.js", "config-loader.js"}},
      {{"--mobile"}, {"--desktop"}, {"main-loader.js", "desktop.js", "config-loader.js"}},
      {{"--desktop"},
       {"--desktop", "--mobile"},
       {"main-loader.js", "desktop.js", "mobile.js", "config-loader.js"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second.back());
    InitFixture fx;
    ASSERT_EQ(fx.init(withAnswers(
                          std::vector<std::string>{"sample", "--no-create-dir", "--package-manager", "npm"} +
                          c.first))
                  .status,
              0);
    auto again = fx.init(withAnswers(c.second));
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    const fs::path loader = fx.project.path / ".tavik/managed/dev-plugin";
    std::set<std::string> scripts;
    for (const auto& e : fs::directory_iterator(loader)) {
      if (e.path().extension() == ".js") scripts.insert(e.path().filename().string());
    }
    EXPECT_EQ(scripts, c.scripts);
    auto manifest = nlohmann::json::parse(fx.project.read(".tavik/managed/dev-plugin/manifest.json"));
    for (const char* target : {"desktop", "mobile"}) {
      EXPECT_EQ(manifest.contains(target), c.scripts.count(std::string(target) + ".js") == 1) << target;
    }
  }
}

// Without metadata, the framework named in package.json wins over a lone
// --framework; the language comes from package.json or the starter files.
TEST(InitAgain, FrameworkAndLanguageFromPackageJson) {
  struct Case {
    std::string name;
    std::string packageJson;
    std::string extraFile;  // created empty when not empty
    std::string framework, language;
  };
  const Case cases[] = {
      {"react, no typescript", R"({"dependencies": {"react": "^19"}})", "", "react", "javascript"},
      {"react with typescript",
       R"({"dependencies": {"react": "^19"}, "devDependencies": {"typescript": "^5"}})", "", "react",
       "typescript"},
      {"vue with a main.ts", R"({"dependencies": {"vue": "^3"}})", "src/main/main.ts", "vue", "typescript"},
      {"svelte with a main.tsx", R"({"dependencies": {"svelte": "^5"}})", "src/main/main.tsx", "svelte",
       "typescript"},
      {"svelte alone", R"({"dependencies": {"svelte": "^5"}})", "", "svelte", "javascript"},
      {"react tested before vue", R"({"dependencies": {"vue": "^3", "react": "^19"}})", "", "react",
       "javascript"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InitFixture fx;
    fx.project.write("package.json", c.packageJson);
    fs::create_directories(fx.project.path / ".tavik");  // a tavik project: init asks nothing
    // Its packages are installed: no package manager is asked for.
    fs::create_directories(fx.project.path / "node_modules");
    if (!c.extraFile.empty()) fx.project.write(c.extraFile, "");
    auto r = fx.init(kAgain + std::vector<std::string>{"p", "--framework", "vue", "--domain", "acme"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    auto meta = generator::loadLoaderMeta(fx.project.path);
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->project.framework, c.framework);
    EXPECT_EQ(meta->project.language, c.language);
    EXPECT_EQ(fx.project.read("package.json"), c.packageJson);
    EXPECT_NE(r.out.find("  manifest.json... ✓\n"), std::string::npos);
  }
}

// The package-manager question comes before the folder is looked at; a
// sub-folder that already holds a tavik project with its package.json is
// re-initialised all the same, and its missing packages are installed with
// the package manager chosen.
TEST(InitAgain, ExistingSubFolderIsReinitialisedAndItsPackagesInstalled) {
  InitFixture fx;
  fx.project.write("sub/package.json", R"({"dependencies": {"react": "^19"}})");
  fs::create_directories(fx.project.path / "sub/.tavik");
  auto r = fx.init(withAnswers({"sub", "--create-dir", "--desktop", "--package-manager", "npm"}));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("既存プロジェクトを再初期化中"), std::string::npos);
  EXPECT_NE(r.out.find("プロジェクトを再初期化しました!"), std::string::npos);
  EXPECT_NE(r.out.find("  cd sub\n  tavik dev\n"), std::string::npos);
  EXPECT_EQ(fx.installerCalls(), "npm install in " + (fx.project.path / "sub").string() + "\n");
  EXPECT_EQ(nlohmann::json::parse(fx.project.read("sub/.tavik/config.json"))["packageManager"], "npm");
  EXPECT_FALSE(fs::exists(fx.project.path / ".tavik"));
}

// A first run that stopped before it wrote the settings (a full disk) left a
// project that names no package manager and has no packages. Running init
// again takes the package manager from the flag, else from the lock file,
// else asks, installs the packages and records it; without a terminal to ask
// on, it stops before writing anything instead of reporting a project that
// cannot build.
TEST(InitAgain, SettingsWithoutPackageManagerTakeTheFlagTheLockFileOrTheQuestion) {
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    const char* lockFile;   // written before the second run; empty: none
    const char* installed;  // the package manager run; empty: the run fails
  };
  const Case cases[] = {
      {"flag", {"--package-manager", "npm"}, "", "npm"},
      {"lock file", {}, "yarn.lock", "yarn"},
      {"flag over lock file", {"--package-manager", "bun"}, "yarn.lock", "bun"},
      {"nothing to go by, no terminal", {}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InitFixture fx;
    ASSERT_EQ(fx.init(kNewProject + answerFlags()).status, 0);
    fs::remove(fx.project.path / ".tavik/config.json");
    fs::remove(fx.tools.path / "calls.log");
    if (*c.lockFile != '\0') fx.project.write(c.lockFile, "");

    auto r = fx.init(kAgain + c.flags);
    if (*c.installed == '\0') {
      EXPECT_EQ(r.status, 1) << r.out << r.err;
      EXPECT_EQ(r.out.find("再初期化しました"), std::string::npos) << r.out;
      EXPECT_NE(r.err.find("パッケージマネージャー"), std::string::npos) << r.err;
      EXPECT_FALSE(fs::exists(fx.project.path / ".tavik/config.json"));
      EXPECT_EQ(fx.installerCalls(), "");
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("プロジェクトを再初期化しました!"), std::string::npos) << r.out;
    EXPECT_EQ(fx.installerCalls(),
              std::string(c.installed) + " install in " + fx.project.path.string() + "\n");
    EXPECT_EQ(nlohmann::json::parse(fx.project.read(".tavik/config.json"))["packageManager"], c.installed);
  }
}

// Another framework or language than the project's is refused before
// anything is written, whether init runs in the project or creates its folder
// by name from the parent.
TEST(InitAgain, AnotherFrameworkOrLanguageIsRefused) {
  InitFixture fx;
  const fs::path root = fx.project.path / "react-js";
  auto first = fx.init(std::vector<std::string>{"react-js", "--create-dir", "--desktop", "--package-manager",
                                                "npm", "--username", "u", "--password", "p"} +
                       answerFlags());
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  const auto before = treeOf(root);
  const std::string settings = readText(root / ".tavik/config.json");
  const std::string vite = readText(root / ".tavik/vite.config.ts");
  struct Case {
    std::vector<std::string> flags;
    bool fromParent;
  } cases[] = {
      {{"-f", "vanilla"}, true},
      {{"--framework", "vue", "--language", "typescript"}, false},
      {{"-l", "javascript"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags[1]);
    std::vector<std::string> args =
        c.fromParent ? std::vector<std::string>{"react-js", "--create-dir"} : std::vector<std::string>{};
    auto r = fx.init(args + kAgain + c.flags, c.fromParent ? fx.project.path : root);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(
        r.err.starts_with("Error: このプロジェクトは react + typescript です。init "
                          "ではフレームワークや言語を変更できません\n"
                          "切り替えるには tavik config の「フレームワークの切り替え」を使ってください\n"))
        << r.err;
    EXPECT_EQ(treeOf(root), before);
    EXPECT_EQ(readText(root / ".tavik/config.json"), settings);
    EXPECT_EQ(readText(root / ".tavik/vite.config.ts"), vite);
  }
}

// The package manager of a new project is looked up before anything is
// written; pnpm and yarn come with Node.js through corepack.
TEST(InitFlags, PackageManagerNotOnThePathWritesNothing) {
  struct Case {
    std::string manager, hint;
  } cases[] = {
      {"pnpm", "corepack enable を実行すると pnpm が使えるようになります"},
      {"yarn", "corepack enable を実行すると yarn が使えるようになります"},
      {"bun", "bun をインストールしてから実行してください"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.manager);
    InitFixture fx;
    fs::remove(fx.tools.path / "bin" / c.manager);
    RunOptions o = fx.options();
    o.env["PATH"] = (fx.tools.path / "bin").string();  // the other stand-ins only
    auto r = runTavik(
        withAnswers({"init", "p", "--no-create-dir", "--desktop", "--package-manager", c.manager}), o);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(r.err.starts_with("Error: パッケージマネージャー " + c.manager +
                                  " が見つかりません (PATH)\n" + c.hint + "\n"))
        << r.err;
    EXPECT_EQ(treeOf(fx.project.path), std::set<std::string>{});
  }
}

mode_t modeOf(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// Files get the umask's share of their mode, and a file that is replaced
// never gets a bit it did not have: a private settings file stays private.
TEST(InitAgain, FileModesFollowTheUmaskAndAreNeverWidened) {
  InitFixture fx;
  const fs::path root = fx.project.path;
  const mode_t saved = ::umask(077);
  auto first = fx.init(kNewProject + answerFlags());
  ::umask(022);
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  for (const auto& rel : treeOf(root)) {
    EXPECT_EQ(modeOf(root / rel) & 077, 0u)
        << rel << " is open to others: " << std::oct << modeOf(root / rel);
  }
  EXPECT_EQ(modeOf(root / ".tavik/keys/private.prod.ppk"), 0600u);

  // Under the usual umask the files written again keep their narrow modes,
  // while a file made afresh gets 0644.
  fs::remove(root / ".tavik/manifest.json");
  auto again = fx.init(kAgain);
  ::umask(saved);
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_EQ(modeOf(root / ".tavik/config.json"), 0600u);
  EXPECT_EQ(modeOf(root / ".tavik/vite.config.ts"), 0600u);
  EXPECT_EQ(modeOf(root / ".tavik/manifest.json"), 0644u);
}

}  // namespace
}  // namespace tavik::test
