// `tavik init` answered by flags alone (no terminal: a question would fail),
// with a stand-in package manager that records its calls.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>

#include "generator/key.hpp"
#include "generator/loader_meta.hpp"
#include "support/hidden_program.hpp"
#include "support/init_fixture.hpp"

namespace tavik::test {
namespace {

namespace fs = std::filesystem;

std::string pluginId(const fs::path& key) {
  auto k = generator::loadPrivateKey(key);
  if (!k) return "unreadable key: " + k.error().text();
  return generator::generatePluginId(*k).value_or("no ID");
}

std::string summary(const std::string& dev, const std::string& prod, const std::string& cdTo, bool again) {
  std::string s = again ? "\n✓ プロジェクトを再初期化しました!\n" : "\n✓ プロジェクトが作成されました!\n";
  s += "\nPlugin ID:\n  Dev:  " + dev + "\n  Prod: " + prod + "\n";
  s += "\n⚠ 証明書を信頼する必要があります:\n  tavik trust を実行してください（または https://localhost:3000 "
       "を開いて証明書を承認してください）\n";
  s += "\n次のステップ:\n";
  if (!cdTo.empty()) s += "  cd " + cdTo + "\n";
  s += "  tavik dev\n\n";
  return s;
}

mode_t modeOf(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(InitFlags, AllFlagsWriteTheProjectIntoTheCurrentFolderWithoutAsking) {
  InitFixture fx;
  fx.project.write(".env", "TAVIK_USERNAME=env-user\nTAVIK_PASSWORD='pa ss#word-from-env'\n");
  auto r = fx.init(
      std::vector<std::string>{"sample-plugin", "--no-create-dir", "--package-manager", "npm", "--desktop"} +
      answerFlags());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");

  const fs::path root = fx.project.path;
  const std::string dev = pluginId(root / ".tavik/keys/private.dev.ppk");
  const std::string prod = pluginId(root / ".tavik/keys/private.prod.ppk");
  ASSERT_EQ(dev.size(), 32u) << dev;
  EXPECT_NE(dev, prod);
  // The banner, the steps, the summary. No word about the credential store:
  // a password from .env needs no saving.
  auto steps = r.out.find(kNewProjectSteps);
  ASSERT_NE(steps, std::string::npos) << r.out;
  EXPECT_GT(steps, 0u) << "banner missing";
  EXPECT_EQ(r.out.substr(steps), std::string(kNewProjectSteps) + "\n" + summary(dev, prod, "", false));

  EXPECT_EQ(fx.installerCalls(), "npm install in " + root.string() + "\n");
  EXPECT_EQ(readText(root / ".tavik/config.json"), R"({
  "schemaVersion": 1,
  "nimbase": {
    "dev": {
      "domain": "acme.nimbase.example",
      "auth": {
        "username": "env-user"
      }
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
  },
  "packageManager": "npm"
})");
  auto meta = generator::loadLoaderMeta(root);
  ASSERT_TRUE(meta) << meta.error().text();
  EXPECT_EQ(meta->project.name, "sample-plugin");
  EXPECT_EQ(meta->nimbase.domain, "acme.nimbase.example");
  EXPECT_EQ(meta->pluginIds.dev, dev);
  EXPECT_EQ(meta->pluginIds.prod, prod);
  for (const char* f :
       {"package.json", ".tavik/manifest.json", "src/main/main.tsx", "src/config/main.tsx", "tsconfig.json",
        "eslint.config.js", ".tavik/vite.config.ts", ".tavik/certs/localhost.pem",
        ".tavik/certs/localhost-key.pem", ".tavik/managed/dev-plugin/manifest.json"}) {
    EXPECT_TRUE(fs::is_regular_file(root / f)) << f;
  }
  EXPECT_EQ(modeOf(root / ".tavik/keys/private.dev.ppk"), 0600u);
  EXPECT_EQ(modeOf(root / ".tavik/config.json"), 0644u);
  EXPECT_EQ(modeOf(root / ".tavik"), 0755u);
  // The password stays in the environment: neither shown nor written.
  EXPECT_EQ(r.out.find("pa ss#word"), std::string::npos);
  EXPECT_EQ(fileHolding(root, "pa ss#word"), ".env");
}

// Run from its npm package (the binary in the bin folder of an
// @tavik/<platform> package), init declares tavik at that version, so that
// the project's scripts run the project's own tavik; a tool built from
// source has no package to name and declares none.
TEST(InitFlags, TavikFromItsNpmPackageIsDeclaredInTheProject) {
  TempDir npm;
  const fs::path binary = npm.path / "node_modules/@tavik/linux-x64/bin/tavik";
  fs::create_directories(binary.parent_path());
  fs::copy_file(TAVIK_BINARY, binary);
  npm.write("node_modules/@tavik/linux-x64/package.json",
            R"({"name": "@tavik/linux-x64", "version": "9.8.7"})");
  struct Case {
    std::string program;
    std::string devDependency;  // empty: none
  };
  for (const Case& c : {Case{binary.string(), "\"tavik\": \"9.8.7\""}, Case{TAVIK_BINARY, ""}}) {
    SCOPED_TRACE(c.program);
    InitFixture fx;
    RunOptions options = fx.options();
    TempDir home;
    auto environment = minimalEnvironment(home.path);
    auto r = runProgramWithEnvironment(
        c.program, withAnswers({"init", "p", "--no-create-dir", "--package-manager", "npm", "--desktop"}),
        environment, options);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string package = fx.project.read("package.json");
    if (c.devDependency.empty()) {
      EXPECT_EQ(package.find("\"tavik\":"), std::string::npos) << package;
    } else {
      // Among the development dependencies, in name order.
      EXPECT_NE(package.find("    \"globals\": \"^17.0.0\",\n    " + c.devDependency + ",\n"),
                std::string::npos)
          << package;
    }
  }
}

TEST(InitFlags, QuietDropsTheBannerOnly) {
  InitFixture fx;
  auto r = fx.init(withAnswers({"--quiet", "q", "--no-create-dir", "--package-manager", "npm", "--mobile"}));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const fs::path root = fx.project.path;
  // Nothing ahead of the steps: no banner; the warning is not silenced.
  EXPECT_EQ(r.out, std::string(kNewProjectSteps) + kStoreWarning + "\n" +
                       summary(pluginId(root / ".tavik/keys/private.dev.ppk"),
                               pluginId(root / ".tavik/keys/private.prod.ppk"), "", false));
  EXPECT_EQ(fx.installerCalls(), "npm install in " + root.string() + "\n");
  EXPECT_EQ(r.out.find("flag-pass"), std::string::npos);
  EXPECT_EQ(fileHolding(root, "flag-pass"), "");
}

TEST(InitFlags, TargetFlagsAndCreateDir) {
  struct Case {
    std::string name;
    std::vector<std::string> flags;
    std::string folder;  // where the project lands, relative to the current folder
    bool desktop, mobile;
  };
  const Case cases[] = {
      {"desktop alone", {"--desktop"}, "", true, false},
      {"mobile alone", {"--mobile"}, "", false, true},
      {"both", {"--desktop", "--mobile"}, "", true, true},
      {"create-dir", {"--create-dir", "--mobile"}, "p", false, true},
      {"create-dir wins over no-create-dir",
       {"--create-dir", "--no-create-dir", "--desktop"},
       "p",
       true,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InitFixture fx;
    auto args = withAnswers(std::vector<std::string>{"p", "--package-manager", "pnpm"} + c.flags);
    if (c.folder.empty()) args.push_back("--no-create-dir");
    auto r = fx.init(args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const fs::path root = c.folder.empty() ? fx.project.path : fx.project.path / c.folder;
    auto meta = generator::loadLoaderMeta(root);
    ASSERT_TRUE(meta) << meta.error().text();
    EXPECT_EQ(meta->targets.desktop, c.desktop);
    EXPECT_EQ(meta->targets.mobile, c.mobile);
    auto config = readText(root / ".tavik/config.json");
    EXPECT_NE(config.find(std::string("\"desktop\": ") + (c.desktop ? "true" : "false")), std::string::npos);
    EXPECT_NE(config.find(std::string("\"mobile\": ") + (c.mobile ? "true" : "false")), std::string::npos);
    EXPECT_EQ(fx.installerCalls(), "pnpm install in " + root.string() + "\n");
    EXPECT_EQ(r.out.find("  cd p\n") != std::string::npos, !c.folder.empty()) << r.out;
  }
}

TEST(InitFlags, UnusualButHarmlessNamesBecomeFolders) {
  for (std::string name : {"my plugin", "日本語プラグイン", "...dots", "-dash"}) {
    SCOPED_TRACE(name);
    InitFixture fx;
    auto r = fx.init(withAnswers({"--create-dir", "--name", name, "--desktop", "--package-manager", "npm"}));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(fs::is_regular_file(fx.project.path / name / "package.json"));
    EXPECT_NE(r.out.find("  cd " + name + "\n"), std::string::npos);
  }
}

// A name that would leave the current folder, or name none, is refused
// before anything is written, wherever it comes from.
TEST(InitFlags, NamesThatAreNoSingleFolderAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string metaName;  // written into a loader metadata file first
    std::string shown;
  };
  const Case cases[] = {
      {"parent by argument", {"../escape"}, "", "../escape"},
      {"parent by flag", {"--name", "../escape"}, "", "../escape"},
      {"nested", {"a/b"}, "", "a/b"},
      {"absolute", {"/tmp/tavik-init-absolute"}, "", "/tmp/tavik-init-absolute"},
      {"dot", {"."}, "", "."},
      {"dot dot", {".."}, "", ".."},
      {"blank", {"--name", " \t "}, "", " \t "},
      {"backslash", {"a\\b"}, "", "a\\b"},
      {"from the metadata", {}, "../escape", "../escape"},
      {"NUL from the metadata", {}, std::string("a\0b", 3), "a\\0b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir parent;
    InitFixture fx;
    const fs::path cwd = parent.path / "cwd";
    fs::create_directory(cwd);
    if (!c.metaName.empty()) {
      std::string escaped;
      for (char ch : c.metaName) escaped += ch == '\0' ? std::string("\\u0000") : std::string(1, ch);
      parent.write("cwd/.tavik/managed/loader.meta.json", "{\"project\": {\"name\": \"" + escaped + "\"}}");
    }
    auto before = treeOf(parent.path);
    for (bool createDir : {true, false}) {
      auto r = fx.init(c.args +
                           std::vector<std::string>{createDir ? "--create-dir" : "--no-create-dir",
                                                    "--desktop", "--package-manager", "npm"} +
                           answerFlags(),
                       cwd);
      EXPECT_EQ(r.status, 1) << r.out;
      EXPECT_EQ(r.err.rfind("Error: 無効なプロジェクト名: \"" + c.shown + "\" (", 0), 0u) << r.err;
      EXPECT_EQ(treeOf(parent.path), before);
      EXPECT_FALSE(fs::exists("/tmp/tavik-init-absolute"));
      EXPECT_EQ(fx.installerCalls(), "");
    }
  }
}

// The domain: flag, else metadata, else settings. The credentials: both
// flags, else .env, else flag or question one by one.
TEST(InitFlags, DomainAndCredentialSources) {
  struct Case {
    std::string name;
    std::vector<std::string> flags;
    std::string meta, settings, env;  // file texts; empty: no file
    std::string domain, username;
  };
  const std::string envPair = "TAVIK_USERNAME=env-user\nTAVIK_PASSWORD=env-pass\n";
  const std::string settings =
      R"({"nimbase": {"dev": {"domain": "settings.example", "auth": {"username": "old"}}}})";
  const std::string meta = R"({"nimbase": {"domain": "meta.example"}})";
  const Case cases[] = {
      {"settings domain", {"--username", "u", "--password", "p"}, "", settings, "", "settings.example", "u"},
      {"metadata before settings",
       {"--username", "u", "--password", "p"},
       meta,
       settings,
       "",
       "meta.example",
       "u"},
      {"flag before both",
       {"--domain", "x.test", "--username", "u", "--password", "p"},
       meta,
       settings,
       "",
       "x.test",
       "u"},
      {"both credential flags before .env",
       {"--username", "u", "--password", "p"},
       "",
       settings,
       envPair,
       "settings.example",
       "u"},
      {".env before a lone user-name flag",
       {"--username", "u"},
       "",
       settings,
       envPair,
       "settings.example",
       "env-user"},
      // Only a bare sub-domain gets the hosting suffix.
      {"bare sub-domain completed",
       {"--domain", " acme ", "--username", "u", "--password", "p"},
       "",
       "",
       "",
       "acme.nimbase.example",
       "u"},
      {"host with a port kept",
       {"--domain", "localhost:57731", "--username", "u", "--password", "p"},
       meta,
       "",
       "",
       "localhost:57731",
       "u"},
      {"bare name with a port kept",
       {"--domain", "devbox:8443", "--username", "u", "--password", "p"},
       "",
       "",
       "",
       "devbox:8443",
       "u"},
      {"localhost kept",
       {"--domain", "localhost", "--username", "u", "--password", "p"},
       "",
       "",
       "",
       "localhost",
       "u"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InitFixture fx;
    fx.project.write("package.json", "{}");
    fs::create_directories(fx.project.path / ".tavik");  // a tavik project: init asks nothing
    // Its packages are installed: no package manager is asked for.
    fs::create_directories(fx.project.path / "node_modules");
    if (!c.meta.empty()) fx.project.write(".tavik/managed/loader.meta.json", c.meta);
    if (!c.settings.empty()) fx.project.write(".tavik/config.json", c.settings);
    if (!c.env.empty()) fx.project.write(".env", c.env);
    auto r = fx.init(std::vector<std::string>{"p", "--desktop", "--name-ja", "j", "--name-en", "e",
                                              "--description-ja", "d", "--description-en", "e", "--framework",
                                              "vanilla", "--language", "typescript"} +
                     c.flags);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    auto config = fx.project.read(".tavik/config.json");
    EXPECT_NE(config.find("\"domain\": \"" + c.domain + "\""), std::string::npos) << config;
    EXPECT_NE(config.find("\"username\": \"" + c.username + "\""), std::string::npos) << config;
  }
}

// A pasted address is reduced to its host and port; anything that is no host
// name with an optional port is refused before anything is written.
TEST(InitFlags, DomainFlagIsReducedOrRefused) {
  const std::pair<std::string, std::string> reduced[] = {
      {"https://devbox.example:8443/path/", "devbox.example:8443"},
      {"HTTP://Acme.example/n/#/records?x=1", "Acme.example"},
      {"https://acme/", "acme.nimbase.example"},
      {"  localhost:57731  ", "localhost:57731"},
      {"10.0.0.7:443", "10.0.0.7:443"},
  };
  for (const auto& [given, domain] : reduced) {
    SCOPED_TRACE(given);
    InitFixture fx;
    auto r = fx.init(withAnswers({"p", "--no-create-dir", "--desktop", "--package-manager", "npm"}) +
                     std::vector<std::string>{"--domain", given});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    auto config = fx.project.read(".tavik/config.json");
    EXPECT_NE(config.find("\"domain\": \"" + domain + "\""), std::string::npos) << config;
  }
  for (const std::string given : {"my host", "host:port", "host:70000", "host:0", "-bad.example", "a..b",
                                  "ftp://files.example", "user@host.example", "[::1]:8443", "host:"}) {
    SCOPED_TRACE(given);
    InitFixture fx;
    auto r = fx.init(withAnswers({"p", "--no-create-dir", "--desktop", "--package-manager", "npm"}) +
                     std::vector<std::string>{"--domain", given});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(r.err.starts_with("Error: --domain: 無効なドメイン: \"" + given +
                                  "\"（ホスト名と、必要ならポートを指定してください。例: example、"
                                  "example.nimbase.example、localhost:8443）\n"))
        << r.err;
    EXPECT_EQ(treeOf(fx.project.path), std::set<std::string>{});
  }
}

TEST(InitFlags, InvalidPackageManagerFailsAndWritesNothing) {
  InitFixture fx;
  auto r = fx.init(withAnswers({"p", "--no-create-dir", "--desktop", "--package-manager", "NPM"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("Error: 無効なパッケージマネージャー: NPM (npm|pnpm|yarn|bun)\nUsage:", 0), 0u)
      << r.err;
  EXPECT_EQ(treeOf(fx.project.path), std::set<std::string>{});
}

// Framework and language flags are checked like the package manager, and
// before any question: a wrong value writes nothing, even where the folder's
// own project would have decided the framework.
TEST(InitFlags, UnknownFrameworkOrLanguageFailsAndWritesNothing) {
  struct Case {
    std::vector<std::string> flags;
    bool existing;  // package.json (naming react) in the folder
    std::string error;
  };
  const Case cases[] = {
      {{"-f", "React", "-l", "TS"}, false, "無効なフレームワーク: React (react|vue|svelte|vanilla)"},
      {{"-f", "angular", "-l", "typescript"},
       false,
       "無効なフレームワーク: angular (react|vue|svelte|vanilla)"},
      {{"--framework", "react", "--language", "TS"}, false, "無効な言語: TS (typescript|javascript)"},
      {{"--language", "Typescript"}, false, "無効な言語: Typescript (typescript|javascript)"},
      {{"-f", "angular"}, true, "無効なフレームワーク: angular (react|vue|svelte|vanilla)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags[1]);
    InitFixture fx;
    if (c.existing) fx.project.write("package.json", R"({"dependencies": {"react": "^18.3.0"}})");
    const auto before = treeOf(fx.project.path);
    std::vector<std::string> args{
        "p", "--no-create-dir",  "--desktop", "--package-manager", "npm", "--name-ja", "j",    "--name-en",
        "e", "--description-ja", "d",         "--description-en",  "e",   "--domain",  "acme", "--username",
        "u", "--password",       "p"};
    auto r = fx.init(args + c.flags);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("Error: " + c.error + "\nUsage:", 0), 0u) << r.err;
    EXPECT_EQ(treeOf(fx.project.path), before);
    EXPECT_EQ(fx.installerCalls(), "");
  }
}

// A folder holding anything but hidden entries, and no tavik project, is
// only written into after a question: without a terminal init refuses and
// writes nothing. Hidden entries alone (.git, .env, ...) leave a folder
// empty, and `.tavik/` makes it a project.
TEST(InitFlags, NonEmptyFolderWithoutATerminal) {
  struct Case {
    std::string name;
    std::vector<std::string> files;  // a name ending in "/" is a folder
    std::vector<std::string> flags;
    std::string refusedFolder;  // relative; empty when init goes ahead
  };
  const Case cases[] = {
      {"another project's package.json", {"package.json"}, {"--no-create-dir"}, "."},
      {"a README", {"README.md"}, {"--no-create-dir"}, "."},
      {"a sub-folder", {"src/"}, {"--no-create-dir"}, "."},
      {"an existing named folder with files", {"p/notes.txt"}, {"--create-dir"}, "p"},
      {"hidden entries only", {".git/", ".env", ".vscode/settings.json"}, {"--no-create-dir"}, ""},
      {"a new folder beside other files", {"notes.txt"}, {"--create-dir"}, ""},
      {"a named folder with hidden entries only", {"p/.git/"}, {"--create-dir"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InitFixture fx;
    for (const auto& f : c.files) {
      if (f.ends_with('/')) {
        fs::create_directories(fx.project.path / f);
      } else {
        fx.project.write(f, "x\n");
      }
    }
    const auto before = treeOf(fx.project.path);
    auto r = fx.init(
        withAnswers(std::vector<std::string>{"p", "--desktop", "--package-manager", "npm"} + c.flags));
    if (c.refusedFolder.empty()) {
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      const fs::path root = c.flags[0] == "--create-dir" ? fx.project.path / "p" : fx.project.path;
      EXPECT_TRUE(fs::is_regular_file(root / ".tavik/config.json"));
      EXPECT_EQ(fx.installerCalls(), "npm install in " + root.string() + "\n");
      continue;
    }
    const fs::path refused = c.refusedFolder == "." ? fx.project.path : fx.project.path / c.refusedFolder;
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(
        r.err.starts_with("Error: " + refused.string() +
                          " は空ではなく、tavik プロジェクトでもありません。端末がないため確認できず、"
                          "初期化しませんでした\n"
                          "空のフォルダで実行するか、--create-dir で新しいフォルダを作成してください\n"))
        << r.err;
    EXPECT_EQ(treeOf(fx.project.path), before);
    EXPECT_EQ(fx.installerCalls(), "");
  }
}

// What `openssl x509 -text` shows of a certificate, without what differs
// from one certificate to the next: the serial, the dates, the key's and the
// signature's bytes, the key identifier.
std::string certificateShape(const fs::path& cert) {
  RunResult r = runProgram("openssl", {"x509", "-in", cert.string(), "-noout", "-text"});
  if (r.status != 0) return "unreadable: " + r.err;
  std::string shape, line;
  std::istringstream in(r.out);
  bool serialFollows = false;
  while (std::getline(in, line)) {
    const auto text = line.find_first_not_of(' ');
    const std::string body = text == std::string::npos ? "" : line.substr(text);
    const bool bytes =
        !body.empty() && body.find_first_not_of("0123456789abcdefABCDEF:") == std::string::npos;
    if (bytes || serialFollows || body.starts_with("Not Before") || body.starts_with("Not After")) {
      serialFollows = false;
      continue;
    }
    serialFollows = body == "Serial Number:";
    shape += line + "\n";
  }
  return shape;
}

// Where no openssl program is on the search path (stock Windows), init makes
// the certificate itself: openssl shows it as the one it makes, accepts it,
// finds it valid for 365 days, and its files get the same modes.
TEST(InitFlags, WithoutOpensslInitMakesTheSameCertificateItself) {
  InitFixture withOpenssl, withoutOpenssl;
  ASSERT_EQ(
      withOpenssl.init(withAnswers({"p", "--no-create-dir", "--desktop", "--package-manager", "npm"})).status,
      0);
  auto opts = withoutOpenssl.options();
  // The stand-in installers, and every other program of the search path but openssl.
  opts.env["PATH"] = pathWithout("openssl", withoutOpenssl.tools.path / "bin");
  ASSERT_NE(runProgram("sh", {"-c", "command -v openssl"}, opts).status, 0) << "openssl is still reachable";
  auto r =
      runTavik(withAnswers({"init", "p", "--no-create-dir", "--desktop", "--package-manager", "npm"}), opts);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(kNewProjectSteps), std::string::npos) << r.out;
  EXPECT_EQ(withoutOpenssl.installerCalls(), "npm install in " + withoutOpenssl.project.path.string() + "\n");

  const fs::path certs = withoutOpenssl.project.path / ".tavik/certs";
  const fs::path programCerts = withOpenssl.project.path / ".tavik/certs";
  const std::string shape = certificateShape(certs / "localhost.pem");
  EXPECT_EQ(shape, certificateShape(programCerts / "localhost.pem"));
  for (const char* line : {"Version: 3 (0x2)", "Signature Algorithm: sha256WithRSAEncryption",
                           "Issuer: CN = localhost", "Subject: CN = localhost", "Public-Key: (2048 bit)",
                           "DNS:localhost, IP Address:127.0.0.1, IP Address:0:0:0:0:0:0:0:1"}) {
    EXPECT_NE(shape.find(line), std::string::npos) << line << " in\n" << shape;
  }
  EXPECT_FALSE(fs::exists(certs / "openssl.cnf"));

  const std::string cert = (certs / "localhost.pem").string();
  const std::string key = (certs / "localhost-key.pem").string();
  RunResult verified = runProgram("openssl", {"verify", "-CAfile", cert, cert});
  EXPECT_EQ(verified.out, cert + ": OK\n") << verified.err;
  // Valid now and for 364 more days, no longer than 365.
  EXPECT_EQ(runProgram("openssl", {"x509", "-in", cert, "-noout", "-checkend", "31449600"}).status, 0);
  EXPECT_NE(runProgram("openssl", {"x509", "-in", cert, "-noout", "-checkend", "31536060"}).status, 0);
  // The key is the certificate's, unencrypted PKCS #8 as openssl writes it.
  EXPECT_EQ(readText(key).rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u);
  EXPECT_EQ(runProgram("openssl", {"pkey", "-in", key, "-pubout"}).out,
            runProgram("openssl", {"x509", "-in", cert, "-noout", "-pubkey"}).out);
  for (const char* f : {"", "localhost.pem", "localhost-key.pem"}) {
    EXPECT_EQ(modeOf(certs / f), modeOf(programCerts / f)) << f;
  }
  EXPECT_EQ(modeOf(certs / "localhost-key.pem"), 0600u);
}

}  // namespace
}  // namespace tavik::test
