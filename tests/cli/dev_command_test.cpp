// `tavik dev` with a stand-in `npx` (a dev server that ends when told, and
// the pre-build's `vite build`) against the platform stand-in: the loading
// and deploy failures, the credentials chosen, the summary, the exit status
// of a dev server that ends by itself, and the settings-page watcher.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "generator/cert.hpp"
#include "support/dev_support.hpp"
#include "support/hidden_program.hpp"
#include "support/loader_text.hpp"
#include "support/plugin_project.hpp"
#include "support/pty_session.hpp"
#include "support/screen_model.hpp"
#include "sys/files/files.hpp"

namespace tavik::test {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

class DevCommand : public ::testing::Test {
 public:
  void SetUp() override {
    if (!standinAvailable()) GTEST_SKIP() << "platform-standin not built";
    fresh();
  }
  // A new project, stand-in and logs (for each case of a table).
  void fresh() {
    const fs::path dir = tmp.path / std::to_string(++round);
    standin = std::make_unique<Standin>();
    project = makePluginProject(dir / "p");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(generator::generateCerts(project.dir));
    bin = dir / "bin";
    logs = dir;
    writeFakeNpx(bin);
    writeStubOpener(bin);
    env = devEnvironment(runtime.path, standin->caFile, bin, logs);
    setDevSettings(project.dir, standin->domain(), "a", "b");
  }
  RunResult tavik(const std::vector<std::string>& args) {
    return runTavik(args, runOptions(project.dir, env));
  }
  std::string viteLog() const { return fs::exists(logs / "vite.log") ? readText(logs / "vite.log") : ""; }
  std::string openerLog() const {
    return fs::exists(logs / "opener.log") ? readText(logs / "opener.log") : "";
  }
  json plugins() const { return standin->getJson("/standin/plugins.json")["plugins"]; }

  TempDir tmp;
  TempDir runtime;
  int round = 0;
  std::unique_ptr<Standin> standin;
  PluginProject project;
  fs::path bin;
  fs::path logs;
  ChildEnvironment env;
};

// The summary of a project without a certificate; `devDomain` empty: none set.
// The projects of these tests carry init's self-signed certificate, so the
// summary asks to accept it (`certHint`).
std::string summary(const PluginProject& project, bool skipped, const std::string& devDomain = "",
                    bool certHint = true) {
  return "Plugin ID:\n  " + project.devId + "\n\n開発サーバー:\n  https://localhost:3000\n" +
         (certHint ? "  ⚠ tavik trust を実行してください（または https://localhost:3000 "
                     "を開いて証明書を承認してください）\n"
                   : "") +
         "\n" + (devDomain.empty() ? "" : "開発環境:\n  https://" + devDomain + "/n/\n\n") +
         "エントリー:\n  main:   /src/main/main.tsx\n"
         "  config: /src/config/main.tsx\n\nローダー:\n" +
         (skipped ? "  SKIP（デプロイをスキップ）\n\n" : "  OK（再登録不要）\n\n");
}

std::string watchingLine(const PluginProject& project) {
  return "  config.html を監視中: " + (project.dir / "src/config/index.html").string() + "\n";
}

// The error and the line after it, which tells where the credentials go.
const char* const kNoCredentials =
    "Error: 認証情報が設定されていません\n"
    "開発環境の認証情報は .env の TAVIK_USERNAME と TAVIK_PASSWORD（両方）で指定するか、"
    "端末で tavik dev を実行して入力してください。"
    "デプロイせずに起動するには --skip-deploy を指定してください\nUsage:\n";

// Every way the command ends before or at the start of the dev server: the
// message, and whether Vite was started.
TEST_F(DevCommand, LoadingDeployAndStartFailuresEndTheCommandWithTheirMessage) {
  struct Case {
    std::string name;
    std::function<void(DevCommand&)> setUp;
    std::vector<std::string> args;
    std::string error;  // expected start of the reported error ({project}: the project folder)
    bool viteStarted;
  };
  const std::vector<Case> cases = {
      // The settings are made again from the loader metadata, as in a clone;
      // the credentials were only in the removed file.
      {"no settings",
       [](DevCommand& t) { fs::remove(t.project.dir / ".tavik/config.json"); },
       {"dev"},
       "Error: 認証情報が設定されていません\n",
       false},
      {"no loader metadata",
       [](DevCommand& t) { fs::remove(t.project.dir / ".tavik/managed/loader.meta.json"); },
       {"dev"},
       "Error: loader.meta.json が見つかりません。先に tavik init を実行してください: ",
       false},
      {"no credentials",
       [](DevCommand& t) { setDevSettings(t.project.dir, t.standin->domain(), "a", ""); },
       {"dev"},
       kNoCredentials,
       false},
      {"only the user name in .env and none in the settings",
       [](DevCommand& t) {
         setDevSettings(t.project.dir, t.standin->domain(), "", "");
         writeText(t.project.dir / ".env", "TAVIK_USERNAME=a\n");
       },
       {"dev"},
       kNoCredentials,
       false},
      {"no development key",
       [](DevCommand& t) { fs::remove(t.project.dir / ".tavik/keys/private.dev.ppk"); },
       {"dev"},
       "Error: パッケージングエラー: ",
       false},
      {"a symbolic link in the loader folder to the production key",
       [](DevCommand& t) {
         fs::create_symlink(t.project.dir / ".tavik/keys/private.prod.ppk",
                            t.project.dir / ".tavik/managed/dev-plugin/key.js");
       },
       {"dev"},
       "Error: パッケージングエラー: open {project}/.tavik/managed/dev-plugin/key.js: "
       "通常のファイルではありません\n",
       false},
      {"a configuration that serves the signing keys",
       [](DevCommand& t) {
         writeText(
             t.project.dir / ".tavik/vite.config.ts",
             "// earlier release\nfunction patchBrowserFalse() {}\nexport default { server: { cors: true, "
             "headers: { 'Access-Control-Allow-Origin': '*' } } }\n");
       },
       {"dev", "--skip-deploy"},
       "Error: vite.config.ts が古いため、開発サーバーが .tavik/ の署名鍵や設定ファイルを配信してしまいます\n"
       "tavik upgrade を実行して vite.config.ts を更新してください\n",
       false},
      {"password refused",
       [](DevCommand& t) { setDevSettings(t.project.dir, t.standin->domain(), "a", "wrong"); },
       {"dev"},
       "Error: アップロードエラー: ",
       false},
      {"no domain",
       [](DevCommand& t) { setDevSettings(t.project.dir, "", "a", "b"); },
       {"dev"},
       "Error: アップロードエラー: ",
       false},
      {"npx not on the search path",
       [](DevCommand& t) { t.env.set["PATH"] = t.bin.string() + "/opener-only"; },
       {"dev", "--skip-deploy"},
       "Error: Vite起動エラー: exec: \"npx\": executable file not found in $PATH\n",
       false},
      {"dev server exits with status 3",
       [](DevCommand& t) { t.env.set["FAKE_DEV_EXIT"] = "3"; },
       {"dev", "--skip-deploy"},
       "Error: exit status 3\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    ASSERT_FALSE(HasFatalFailure());
    c.setUp(*this);
    RunResult r = tavik(c.args);
    EXPECT_EQ(r.status, 1) << r.out;
    std::string error = c.error;
    if (auto at = error.find("{project}"); at != std::string::npos)
      error.replace(at, 9, project.dir.string());
    EXPECT_EQ(r.err.rfind(error, 0), 0U) << r.err;
    EXPECT_NE(r.err.find("Usage:\n  tavik dev [flags]"), std::string::npos) << r.err;
    EXPECT_EQ(
        viteLog().find("--config " + (project.dir / ".tavik/vite.config.ts").string()) != std::string::npos,
        c.viteStarted)
        << viteLog();
    EXPECT_EQ(viteLog().find("build"), std::string::npos) << "no pre-build when the command fails";
    EXPECT_EQ(r.out.find("プレビルド"), std::string::npos) << r.out;
    EXPECT_TRUE(plugins().empty()) << plugins().dump();
    // The browser task would fire one second after the start.
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(openerLog(), "") << "the browser is not opened when the command has ended";
  }
}

// A project without its certificates (or with only one of the two files)
// gets both before the dev server starts, so that it serves HTTPS as the
// loader expects.
TEST_F(DevCommand, MissingCertificatesAreMadeBeforeTheServerStarts) {
  struct Case {
    const char* name;
    bool certToo;         // both files missing, not only the key
    bool withoutOpenssl;  // no openssl program: the certificate is made in-process
    bool otherKey;        // the key is there but is not the certificate's
  };
  const char* const kMissing = "→ HTTPS証明書がないため生成します (.tavik/certs)\nPlugin ID:\n";
  const char* const kMismatched =
      "→ HTTPS証明書の秘密鍵が証明書と一致しないため生成し直します (.tavik/certs)\nPlugin ID:\n";
  for (const Case& c : {Case{"both", true, false, false}, Case{"the key", false, false, false},
                        Case{"both, without openssl", true, true, false},
                        Case{"a new key beside the old certificate", false, false, true}}) {
    SCOPED_TRACE(c.name);
    fresh();
    ASSERT_FALSE(HasFatalFailure());
    if (c.withoutOpenssl) env.set["PATH"] = pathWithout("openssl", bin);
    const fs::path cert = project.dir / ".tavik/certs/localhost.pem";
    const fs::path key = project.dir / ".tavik/certs/localhost-key.pem";
    const std::string oldCert = readText(cert);
    if (c.certToo) fs::remove(cert);
    fs::remove(key);
    if (c.otherKey) {
      ASSERT_EQ(runProgram("openssl", {"genpkey", "-algorithm", "RSA", "-out", key.string()}).status, 0);
      // As a run ended between the two writes leaves it: doctor names it.
      RunResult doctor = tavik({"doctor"});
      EXPECT_NE(doctor.out.find("✗ HTTPS証明書: 秘密鍵と証明書が一致しません"), std::string::npos)
          << doctor.out;
    }
    RunResult r = tavik({"dev", "--skip-deploy", "--no-browser"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.rfind(c.otherKey ? kMismatched : kMissing, 0), 0U) << r.out;
    EXPECT_NE(viteLog().find("vite --config"), std::string::npos);
    // A certificate for localhost that belongs to the key beside it.
    RunResult subject =
        runProgram("openssl", {"x509", "-in", cert.string(), "-noout", "-subject", "-ext", "subjectAltName"});
    EXPECT_NE(subject.out.find("CN = localhost"), std::string::npos) << subject.out << subject.err;
    EXPECT_NE(subject.out.find("DNS:localhost"), std::string::npos) << subject.out;
    EXPECT_EQ(runProgram("openssl", {"x509", "-in", cert.string(), "-noout", "-pubkey"}).out,
              runProgram("openssl", {"pkey", "-in", key.string(), "-pubout"}).out);
    EXPECT_NE(readText(cert), oldCert);
    // Present now: a second start makes nothing.
    const std::string made = readText(cert);
    RunResult again = tavik({"dev", "--skip-deploy", "--no-browser"});
    EXPECT_EQ(again.out.find("HTTPS証明書"), std::string::npos) << again.out;
    EXPECT_EQ(readText(cert), made);
  }
}

// Of .env, only what the build reads reaches the dev server's environment
// (and so npm's and Vite's plug-ins): the VITE_ variables and the names the
// project's Vite configuration holds; other secrets stay in the file.
TEST_F(DevCommand, OnlyTheBuildsVariablesOfDotenvReachTheDevServer) {
  writeText(project.dir / ".env",
            "SECRET_TOKEN=hidden-secret\nVITE_TITLE=shown\nNAMED_IN_CONFIG=named\nNAMED=partly\n");
  const fs::path viteConfig = project.dir / ".tavik/vite.config.ts";
  writeText(viteConfig, readText(viteConfig) + "\n// process.env.NAMED_IN_CONFIG\n");
  env.set["FAKE_VITE_ENV_LOG"] = (logs / "env.log").string();
  RunResult r = tavik({"dev", "--no-browser"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string seen = readText(logs / "env.log");
  EXPECT_NE(seen.find("\nVITE_TITLE=shown\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("\nNAMED_IN_CONFIG=named\n"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("hidden-secret"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("NAMED=partly"), std::string::npos) << seen;
}

// Once the user has a local certificate authority (`tavik trust`), missing
// certificates are issued by it and the summary says the certificate is
// trusted instead of asking to accept it.
TEST_F(DevCommand, MissingCertificatesComeFromTheLocalCa) {
  TempDir home, elsewhere;
  env.set["HOME"] = home.path.string();
  env.set["XDG_CONFIG_HOME"] = (home.path / ".config").string();
  RunResult trusted = runTavik({"trust"}, runOptions(elsewhere.path, env));
  ASSERT_EQ(trusted.status, 0) << trusted.out << trusted.err;
  const fs::path cert = project.dir / ".tavik/certs/localhost.pem";
  fs::remove(cert);
  fs::remove(project.dir / ".tavik/certs/localhost-key.pem");
  RunResult r = tavik({"dev", "--skip-deploy", "--no-browser"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("開発サーバー:\n  https://localhost:3000\n  ✓ 証明書はローカル認証局 (tavik trust) "
                       "が発行したため、ブラウザで信頼されます\n\n開発環境:"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("証明書を承認してください"), std::string::npos) << r.out;
  const fs::path ca = home.path / ".config/tavik/ca/ca.pem";
  EXPECT_EQ(runProgram("openssl", {"verify", "-CAfile", ca.string(), cert.string()}).out,
            cert.string() + ": OK\n");
}

// Once the authority is uninstalled, the certificate it issued is trusted no
// more: the summary says so and what to run, instead of claiming trust.
TEST_F(DevCommand, CertificateOfARemovedCaIsNoticed) {
  TempDir home, elsewhere;
  env.set["HOME"] = home.path.string();
  env.set["XDG_CONFIG_HOME"] = (home.path / ".config").string();
  fs::remove(project.dir / ".tavik/certs/localhost.pem");
  fs::remove(project.dir / ".tavik/certs/localhost-key.pem");
  ASSERT_EQ(runTavik({"trust"}, runOptions(elsewhere.path, env)).status, 0);
  ASSERT_EQ(tavik({"dev", "--skip-deploy", "--no-browser"}).status, 0);
  ASSERT_EQ(runTavik({"trust", "--uninstall"}, runOptions(elsewhere.path, env)).status, 0);
  RunResult r = tavik({"dev", "--skip-deploy", "--no-browser"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(
      r.out.find(
          "開発サーバー:\n  https://localhost:3000\n  ⚠ 証明書を発行したローカル認証局が削除されたため、"
          "ブラウザで信頼されません。tavik trust を実行して発行し直してください\n\n"),
      std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("ブラウザで信頼されます"), std::string::npos) << r.out;
}

// Whatever the dev server left on its last line, the tool's report starts on
// a line of its own.
TEST_F(DevCommand, ReportAfterTheDevServerStartsOnACleanLine) {
  env.set["FAKE_DEV_EXIT"] = "2";
  env.set["FAKE_DEV_PARTIAL"] = "half a line";
  PtySession s(TAVIK_BINARY, {"dev", "--skip-deploy", "--no-browser"}, ptyOptions(project.dir, env));
  ASSERT_EQ(s.wait(), 1) << screenText(s);
  Screen screen(24, 100);
  screen.feed(s.output());
  const auto lines = screen.lines();
  auto half = std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.find("half a line") != std::string::npos; });
  ASSERT_NE(half, lines.end()) << screen.text();
  EXPECT_EQ(half->rfind("half a line", 0), 0U) << "kept as Vite wrote it";
  auto error = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("Error: exit status 2") != std::string::npos;
  });
  ASSERT_NE(error, lines.end()) << screen.text();
  EXPECT_EQ(*error, "Error: exit status 2");
}

TEST_F(DevCommand, ImportRefusedIsReported) {
  Standin refusing({"--import-status", "500"});
  setDevSettings(project.dir, refusing.domain(), "a", "b");
  env.set["SSL_CERT_FILE"] = refusing.caFile.string();
  RunResult r = tavik({"dev"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("Error: インポートエラー: ", 0), 0U) << r.err;
  EXPECT_EQ(viteLog(), "");
}

// The pair from .env or the environment when both parts are there, else the
// settings' pair; the loader lands under the development plug-in ID.
TEST_F(DevCommand, DeploysTheLoaderWithTheChosenCredentialsAndPrintsTheSummary) {
  struct Case {
    std::string name;
    std::string dotenv;
    std::map<std::string, std::string> environment;
    std::string settingsUser, settingsPassword;
  };
  for (const Case& c : {
           Case{".env pair over another settings user", "TAVIK_USERNAME=a\nTAVIK_PASSWORD=b\n", {}, "x", "y"},
           Case{"settings pair when .env has only a user", "TAVIK_USERNAME=x\n", {}, "a", "b"},
           Case{"environment pair", "", {{"TAVIK_USERNAME", "a"}, {"TAVIK_PASSWORD", "b"}}, "", ""},
           Case{"settings pair when .env cannot be parsed", "TAVIK_USERNAME='x\n", {}, "a", "b"},
       }) {
    SCOPED_TRACE(c.name);
    fresh();
    ASSERT_FALSE(HasFatalFailure());
    setDevSettings(project.dir, standin->domain(), c.settingsUser, c.settingsPassword);
    if (!c.dotenv.empty()) writeText(project.dir / ".env", c.dotenv);
    for (const auto& [k, v] : c.environment) env.set[k] = v;
    RunResult r = tavik({"dev", "--no-browser"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The watcher's line may come before or after the start line, or not at
    // all when the dev server has already ended.
    // The dev server ending by itself replaces the loader with the pre-build.
    const std::string out = without(r.out, watchingLine(project));
    const std::string start =
        "→ 開発用プラグインをnimbaseにデプロイ中...\n\n\n" + summary(project, false, standin->domain()) +
        "→ Dev server を起動中...\n\nfake dev server ready\n\n\n→ プレビルドを作成してデプロイ中...";
    EXPECT_TRUE(out.starts_with(start)) << out;
    EXPECT_NE(out.find("✓ プレビルドをデプロイしました"), std::string::npos) << out;
    json installed = plugins();
    ASSERT_EQ(installed.size(), 1U);
    EXPECT_EQ(installed[0]["pluginId"], project.devId);
    EXPECT_EQ(installed[0]["manifest"]["name"]["en"], "[DEV] Sample");
    EXPECT_TRUE(
        viteLog().starts_with("vite --config " + (project.dir / ".tavik/vite.config.ts").string() + "\n"));
    // The loader went up with the chosen credentials before the pre-build.
    EXPECT_EQ(count(standin->get("/standin/requests.json"), "\"file\""), 2);
  }
}

// On a terminal, what neither .env, the environment nor the settings give is
// asked for (a user name known to any of them is kept), and, as no credential
// store takes the password, keeping it in .env is offered: accepted, a later
// run without a terminal deploys with it; declined (the default), this run
// still deploys and the pre-build uses the typed pair too.
TEST_F(DevCommand, MissingCredentialsAreAskedForOnATerminal) {
  struct Case {
    std::string name;
    std::string settingsUser;
    std::string dotenv;
    bool asksUser;
    std::string keep;  // keys at the offer of .env
    std::string dotenvAfter;
  };
  const std::vector<Case> cases = {
      {"password only, kept", "a", "", false, "y", "TAVIK_USERNAME=\"a\"\nTAVIK_PASSWORD=\"b\"\n"},
      {"user name and password, kept", "", "", true, "y", "TAVIK_USERNAME=\"a\"\nTAVIK_PASSWORD=\"b\"\n"},
      {"user name from .env, kept beside it", "x", "TAVIK_USERNAME=a\n", false, "y",
       "TAVIK_USERNAME=a\nTAVIK_PASSWORD=\"b\"\n"},
      {"declined", "a", "", false, "\r", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    ASSERT_FALSE(HasFatalFailure());
    setDevSettings(project.dir, standin->domain(), c.settingsUser, "");
    if (!c.dotenv.empty()) writeText(project.dir / ".env", c.dotenv);
    PtySession s(TAVIK_BINARY, {"dev", "--no-browser"}, ptyOptions(project.dir, env));
    if (c.asksUser) {
      ASSERT_TRUE(s.expect("nimbase ユーザー名")) << screenText(s);
      s.send("a\r");
    }
    ASSERT_TRUE(s.expect("nimbase パスワード")) << screenText(s);
    s.send("b\r");
    ASSERT_TRUE(s.expect(kKeepInDotenv)) << screenText(s);
    s.send(c.keep);
    ASSERT_EQ(s.wait(60s), 0) << screenText(s);
    const std::string out = screenText(s);
    EXPECT_EQ(out.find("nimbase ユーザー名") != std::string::npos, c.asksUser) << out;
    EXPECT_NE(out.find("✓ プレビルドをデプロイしました"), std::string::npos) << out;
    EXPECT_EQ(plugins().size(), 1U) << plugins().dump();
    // Settings: the user name only.
    const json saved = json::parse(readText(project.dir / ".tavik/config.json"));
    EXPECT_EQ(saved["nimbase"]["dev"]["auth"], json({{"username", "a"}})) << saved.dump();
    if (c.dotenvAfter.empty()) {
      EXPECT_FALSE(fs::exists(project.dir / ".env"));
      EXPECT_NE(out.find("資格情報ストアを利用できないため、パスワードを保存しませんでした。"),
                std::string::npos)
          << out;
      continue;
    }
    EXPECT_EQ(readText(project.dir / ".env"), c.dotenvAfter);
    struct stat st {};
    ASSERT_EQ(::stat((project.dir / ".env").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    RunResult again = tavik({"dev", "--no-browser"});
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(count(standin->get("/standin/requests.json"), "\"file\""), 4) << "two loaders, two pre-builds";
  }
}

// A password the platform refuses is asked for again before anything is
// kept: the right one typed second is kept in .env and deploys, and the next
// run without a terminal uses it; three refused ones end the command with
// nothing kept and nothing installed.
TEST_F(DevCommand, ARefusedPasswordIsAskedForAgainBeforeItIsKept) {
  setDevSettings(project.dir, standin->domain(), "a", "");
  {
    PtySession s(TAVIK_BINARY, {"dev", "--no-browser"}, ptyOptions(project.dir, env));
    ASSERT_TRUE(s.expect("nimbase パスワード")) << screenText(s);
    s.send("wrong\r");
    ASSERT_TRUE(s.expect("ユーザー名またはパスワードが正しくありません")) << screenText(s);
    ASSERT_TRUE(s.expect("nimbase パスワード")) << screenText(s);
    s.send("b\r");
    ASSERT_TRUE(s.expect(kKeepInDotenv)) << screenText(s);
    s.send("y");
    ASSERT_EQ(s.wait(60s), 0) << screenText(s);
    EXPECT_NE(screenText(s).find("✓ プレビルドをデプロイしました"), std::string::npos) << screenText(s);
  }
  EXPECT_EQ(readText(project.dir / ".env"), "TAVIK_USERNAME=\"a\"\nTAVIK_PASSWORD=\"b\"\n");
  RunResult again = tavik({"dev", "--no-browser"});
  EXPECT_EQ(again.status, 0) << again.out << again.err;

  fresh();
  ASSERT_FALSE(HasFatalFailure());
  setDevSettings(project.dir, standin->domain(), "a", "");
  PtySession s(TAVIK_BINARY, {"dev", "--no-browser"}, ptyOptions(project.dir, env));
  for (int attempt = 0; attempt < 3; ++attempt) {
    ASSERT_TRUE(s.expect("nimbase パスワード")) << screenText(s);
    s.send("wrong\r");
  }
  EXPECT_EQ(s.wait(60s), 1) << screenText(s);
  const std::string out = screenText(s);
  EXPECT_NE(
      out.find("Error: " + standin->domain() +
               " がユーザー a の認証情報を拒否しました: 401 Unauthorized - authentication failed: check "
               "the user name and password (AUTH_FAILED)\n"
               "ユーザー名とパスワードを確かめ、tavik config "
               "で開発環境・本番環境の認証情報を入力し直してください"),
      std::string::npos)
      << out;
  EXPECT_EQ(count(out, "ユーザー名またはパスワードが正しくありません"), 2) << out;
  EXPECT_FALSE(fs::exists(project.dir / ".env"));
  EXPECT_TRUE(plugins().empty()) << plugins().dump();
  EXPECT_EQ(viteLog(), "");
}

// A refusal names where the refused password came from and how to change
// it; a platform that cannot be reached or whose certificate is unknown says
// what to check. The platform's JSON answer is shown by its message, and the
// upload's failure carries one prefix.
TEST_F(DevCommand, FailuresOfTheDeploySayWhatToDo) {
  const std::string refused =
      "Error: アップロードエラー: 401 Unauthorized - authentication failed: check the user name and "
      "password (AUTH_FAILED)\n";
  struct Case {
    std::string name;
    std::function<void(DevCommand&)> setUp;
    std::string error;  // the start of standard error
  };
  const std::vector<Case> cases = {
      {".env",
       [](DevCommand& t) {
         setDevSettings(t.project.dir, t.standin->domain(), "a", "");
         writeText(t.project.dir / ".env", "TAVIK_USERNAME=a\nTAVIK_PASSWORD=wrong\n");
       },
       refused + ".env の TAVIK_PASSWORD の認証情報が拒否されました。.env の TAVIK_PASSWORD "
                 "を直すか、その行を消して "
                 "tavik dev を端末で実行し、入力し直してください\nUsage:\n"},
      {"the environment",
       [](DevCommand& t) {
         setDevSettings(t.project.dir, t.standin->domain(), "a", "");
         t.env.set["TAVIK_USERNAME"] = "a";
         t.env.set["TAVIK_PASSWORD"] = "wrong";
       },
       refused +
           "環境変数 TAVIK_PASSWORD の認証情報が拒否されました。環境変数 TAVIK_USERNAME と TAVIK_PASSWORD "
           "を正しい値にしてください\nUsage:\n"},
      {"the settings file of an earlier release",
       [](DevCommand& t) { setDevSettings(t.project.dir, t.standin->domain(), "a", "wrong"); },
       refused + ".tavik/config.json の認証情報が拒否されました。tavik config "
                 "の「開発環境の設定」で認証情報を入力し直"
                 "してください\nUsage:\n"},
      {"nothing listening", [](DevCommand& t) { setDevSettings(t.project.dir, "localhost:1", "a", "b"); },
       "Error: アップロードエラー: Post \"https://localhost:1/n/v1/file.json\": "},
      {"an unknown certificate authority",
       [](DevCommand& t) {
         t.env.set["SSL_CERT_FILE"] = (t.project.dir / ".tavik/certs/localhost.pem").string();
       },
       "Error: アップロードエラー: Post \"https://localhost:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    ASSERT_FALSE(HasFatalFailure());
    c.setUp(*this);
    RunResult r = tavik({"dev", "--no-browser"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(r.err.starts_with(c.error)) << r.err;
    EXPECT_EQ(r.err.find("{\""), std::string::npos) << "no raw JSON: " << r.err;
    EXPECT_EQ(r.err.find("ファイルアップロードエラー"), std::string::npos) << r.err;
  }
  // What to do, on the line after the error.
  auto hintOf = [](const std::string& err) {
    const size_t end = err.find('\n');
    return err.substr(end + 1, err.find('\n', end + 1) - end - 1);
  };
  fresh();
  setDevSettings(project.dir, "localhost:1", "a", "b");
  RunResult unreachable = tavik({"dev", "--no-browser"});
  EXPECT_EQ(hintOf(unreachable.err),
            "ドメインが正しいか確認してください (変更するには tavik "
            "config)。ネットワークに接続できないときは tavik "
            "dev --skip-deploy でデプロイせずに起動できます")
      << unreachable.err;
  fresh();
  env.set["SSL_CERT_FILE"] = (project.dir / ".tavik/certs/localhost.pem").string();
  RunResult untrusted = tavik({"dev", "--no-browser"});
  EXPECT_EQ(hintOf(untrusted.err),
            "サーバー証明書を検証できませんでした。社内の認証局などを使うときは、その証明書 (PEM) "
            "のファイルを環境変数 SSL_CERT_FILE で指定してください")
      << untrusted.err;
}

// --skip-deploy needs no credentials; --quiet keeps the summary and drops the
// Info lines; -f changes nothing.
TEST_F(DevCommand, SkipDeployQuietAndForce) {
  setDevSettings(project.dir, "", "", "");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"dev", "--skip-deploy", "--no-browser"},
        std::vector<std::string>{"dev", "--skip-deploy", "--no-browser", "-f"},
        std::vector<std::string>{"dev", "--skip-deploy", "--no-browser", "--force", "--quiet"}}) {
    SCOPED_TRACE(args.back());
    RunResult r = tavik(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const bool quiet = args.back() == "--quiet";
    std::string expected = summary(project, true);
    expected += quiet ? "\n" : "→ Dev server を起動中...\n\n";
    expected += "fake dev server ready\n";
    EXPECT_EQ(without(r.out, watchingLine(project)), expected);
    EXPECT_EQ(plugins().size(), 0U);
  }
}

// The summary names the development environment's page and, while the dev
// server's certificate is self-signed, says to accept it first.
TEST_F(DevCommand, SummaryNamesThePagesToOpen) {
  const fs::path certs = project.dir / ".tavik/certs";
  auto sh = [](const std::string& script) {
    auto r = runProgram("sh", {"-c", script});
    ASSERT_EQ(r.status, 0) << r.err;
  };
  struct Case {
    std::string name;
    std::function<void()> prepare;
    bool hinted;
  } cases[] = {
      // dev makes the missing certificate as init does: a self-signed one.
      {"no certificate", [] {}, true},
      {"the self-signed one of init", [&] { ASSERT_TRUE(generator::generateCerts(project.dir)); }, true},
      {"one issued by a local authority",
       [&] {
         sh("cd '" + tmp.path.string() +
            "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca-key.pem -out ca.pem -days 2 -subj "
            "/CN=local-ca 2>/dev/null && openssl req -newkey rsa:2048 -nodes -keyout '" +
            (certs / "localhost-key.pem").string() +
            "' -out req.pem -subj /CN=localhost 2>/dev/null && openssl x509 -req -in req.pem -CA ca.pem "
            "-CAkey ca-key.pem -CAcreateserial -days 2 -out '" +
            (certs / "localhost.pem").string() + "' 2>/dev/null");
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(certs);
    fs::create_directories(certs);
    c.prepare();
    ASSERT_FALSE(HasFatalFailure());
    RunResult r = tavik({"dev", "--skip-deploy", "--no-browser"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string expected = summary(project, true, standin->domain(), c.hinted);
    if (c.name == "no certificate")
      expected = "→ HTTPS証明書がないため生成します (.tavik/certs)\n" + expected;
    EXPECT_TRUE(r.out.starts_with(expected)) << r.out;
  }
}

// The browser task: the origin once, about a second after the start, unless
// --no-browser; the opener leaves no zombie.
TEST_F(DevCommand, OpensTheOriginOnceUnlessNoBrowser) {
  env.set["FAKE_DEV_SLEEP"] = "3";
  RunResult r = tavik({"dev", "--skip-deploy", "--no-browser"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(openerLog(), "");

  PtyOptions o = ptyOptions(project.dir, env);
  PtySession s(TAVIK_BINARY, {"dev", "--skip-deploy"}, o);
  ASSERT_TRUE(s.expect("Dev server を起動中")) << screenText(s);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(waitFor([&] { return !openerLog().empty(); }, 5s));
  const auto opened = std::chrono::steady_clock::now() - started;
  EXPECT_GE(opened, 900ms);
  EXPECT_LE(opened, 2500ms);
  EXPECT_EQ(openerLog(), "https://localhost:3000\n");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(zombieChildren(s.pid()), std::vector<int>{}) << "the opener was collected";
  EXPECT_EQ(s.wait(), 0) << screenText(s);
  EXPECT_EQ(openerLog(), "https://localhost:3000\n");
}

// Ctrl+C and SIGTERM: the dev server is ended, the pre-build is made, and
// without credentials it is only built.
TEST_F(DevCommand, SignalStopsTheServerAndMakesThePreBuildWithoutCredentials) {
  setDevSettings(project.dir, standin->domain(), "", "");
  env.set["FAKE_DEV_SLEEP"] = "600";
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    fs::remove(logs / "vite.log");
    PtySession s(TAVIK_BINARY, {"dev", "--skip-deploy", "--no-browser"}, ptyOptions(project.dir, env));
    ASSERT_TRUE(s.expect("fake dev server ready")) << screenText(s);
    s.signal(sig);
    ASSERT_EQ(s.wait(), 0) << screenText(s);
    const std::string out = screenText(s);
    const std::string package = (project.dir / "dist/Sample-pre-v1.0.0.zip").string();
    EXPECT_NE(
        out.find(
            "\n\n\n→ プレビルドを作成してデプロイ中...\n\n⚠ 認証情報がないためデプロイをスキップしました\n"
            "✓ プレビルド完了: " +
            package + "\n"),
        std::string::npos)
        << out;
    EXPECT_TRUE(fs::exists(package));
    EXPECT_NE(viteLog().find("main vite build --config"), std::string::npos) << viteLog();
    EXPECT_EQ(processesMentioning(project.dir.string()), std::vector<int>{});
  }
}

// A release built before a dev session outlives it byte for byte: the
// pre-build made when Ctrl+C ends the session replaces only packages of the
// development key, and the release is still the build of the tree.
TEST_F(DevCommand, PreBuildOnExitKeepsTheReleasePackage) {
  setDevSettings(project.dir, standin->domain(), "", "");
  env.set["FAKE_DEV_SLEEP"] = "600";
  auto built = tavik({"build", "--mode", "prod", "--skip-version"});
  ASSERT_EQ(built.status, 0) << built.out << built.err;
  const fs::path release = project.dir / "dist/Sample-prod-v1.0.0.zip";
  const std::string bytes = readText(release);
  PtySession s(TAVIK_BINARY, {"dev", "--skip-deploy", "--no-browser"}, ptyOptions(project.dir, env));
  ASSERT_TRUE(s.expect("fake dev server ready")) << screenText(s);
  s.send(PtySession::kCtrlC);
  ASSERT_EQ(s.wait(), 0) << screenText(s);
  EXPECT_NE(screenText(s).find("✓ プレビルド完了: "), std::string::npos) << screenText(s);
  EXPECT_TRUE(fs::exists(project.dir / "dist/Sample-pre-v1.0.0.zip"));
  ASSERT_TRUE(fs::exists(release));
  EXPECT_EQ(readText(release), bytes);
  auto r = tavik({"deploy", "--dry-run"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(r.out.starts_with(
      "→ パッケージ: dist/Sample-prod-v1.0.0.zip (prod, 本番キー)\n  Plugin ID: " + project.prodId +
      " (v1.0.0)\n  作成済みのパッケージを使います: 作業ツリーと一致\n"))
      << r.out;
}

TEST_F(DevCommand, PreBuildIsDeployedUnderTheDevelopmentIdOrItsFailureReported) {
  env.set["FAKE_DEV_SLEEP"] = "600";
  struct Case {
    std::string name;
    std::function<void(DevCommand&)> setUp;
    std::string expected;  // in the output after the stop
    int status;            // a pre-build that could not be made or deployed fails the command
  };
  for (const Case& c : {
           Case{"deployed", [](DevCommand&) {}, "", 0},
           Case{"build fails", [](DevCommand& t) { t.env.set["FAKE_VITE_FAIL"] = "main"; },
                "✗ プレビルドエラー: Viteビルドエラー: exit status 1\nfake vite: cannot build main\n", 1},
           Case{"upload refused",
                [](DevCommand& t) { setDevSettings(t.project.dir, t.standin->domain(), "a", "wrong"); },
                "✗ アップロードエラー: ", 1},
           Case{"import refused",
                [](DevCommand& t) {
                  t.standin = std::make_unique<Standin>(std::vector<std::string>{"--import-status", "500"});
                  t.env.set["SSL_CERT_FILE"] = t.standin->caFile.string();
                  setDevSettings(t.project.dir, t.standin->domain(), "a", "b");
                },
                "✗ インポートエラー: ", 1},
       }) {
    SCOPED_TRACE(c.name);
    fresh();
    ASSERT_FALSE(HasFatalFailure());
    env.set["FAKE_DEV_SLEEP"] = "600";
    c.setUp(*this);
    PtySession s(TAVIK_BINARY, {"dev", "--skip-deploy", "--no-browser"}, ptyOptions(project.dir, env));
    ASSERT_TRUE(s.expect("fake dev server ready")) << screenText(s);
    s.send(PtySession::kCtrlC);
    ASSERT_EQ(s.wait(), c.status) << screenText(s);
    const std::string out = screenText(s);
    const std::string package = (project.dir / "dist/Sample-pre-v1.0.0.zip").string();
    // Already reported: no "Error:" line and no usage after it.
    EXPECT_EQ(out.find("Error:"), std::string::npos) << out;
    EXPECT_EQ(out.find("Usage:"), std::string::npos) << out;
    if (c.expected.empty()) {
      EXPECT_NE(out.find("\n✓ プレビルドをデプロイしました\n  " + package + "\n\n"), std::string::npos)
          << out;
      json installed = plugins();
      ASSERT_EQ(installed.size(), 1U);
      EXPECT_EQ(installed[0]["pluginId"], project.devId);
      EXPECT_EQ(installed[0]["manifest"]["name"]["ja"], "[開発] サンプル");
    } else {
      EXPECT_NE(out.find(c.expected), std::string::npos) << out;
      EXPECT_EQ(out.find("プレビルドをデプロイしました"), std::string::npos) << out;
      if (c.name == "upload refused") {
        EXPECT_NE(out.find("✓ プレビルド完了: " + package + "\n"), std::string::npos) << out;
      }
      if (c.name == "import refused") {
        EXPECT_NE(out.find("500"), std::string::npos) << out;
        EXPECT_EQ(out.find("プレビルド完了"), std::string::npos) << out;
      }
    }
  }
}

// One redeploy per qualifying change of src/config/index.html; other files,
// removal and attribute changes do not count.
TEST_F(DevCommand, SettingsPageChangesRedeployTheLoader) {
  env.set["FAKE_DEV_SLEEP"] = "600";
  PtySession s(TAVIK_BINARY, {"dev", "--no-browser"}, ptyOptions(project.dir, env));
  const fs::path html = project.dir / "src/config/index.html";
  ASSERT_TRUE(waitForOutput(s, {"config.html を監視中: " + html.string(), "fake dev server ready"}, 10s))
      << screenText(s);
  const fs::path entry = project.dir / "src/config/main.tsx";
  struct stat before {};
  ::stat(entry.c_str(), &before);

  // Not index.html, and index.html only touched, removed: nothing.
  writeText(project.dir / "src/config/other.html", "<p>x</p>\n");
  writeText(project.dir / "src/config/main.css", "p {}\n");
  ::chmod(html.c_str(), 0600);
  fs::remove(html);
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(s.output().find("config.html が変更されました"), std::string::npos) << screenText(s);

  // Created again (renamed into place: one event): one redeploy.
  const std::string page = "<div id=\"config-root\">新しい設定</div>\n";
  replaceFile(html, page);
  ASSERT_TRUE(s.expect("再デプロイ完了。自動リロードします。", 15s)) << screenText(s);
  const std::string out = screenText(s);
  EXPECT_NE(out.find("\n-> config.html が変更されました。プラグインを再デプロイ中...\n"
                     "  ○ プラグインをパッケージング中... ✓\n"
                     "  ○ プラグインをアップロード中... ✓\n"
                     "  ○ プラグインをインポート中... ✓\n"
                     "-> 再デプロイ完了。自動リロードします。\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(readText(project.dir / ".tavik/managed/dev-plugin/config.html"), page);
  EXPECT_EQ(standin->get("/n/plugins/" + project.devId + "/config.html"), page);
  struct stat after {};
  ::stat(entry.c_str(), &after);
  EXPECT_GT(after.st_mtim.tv_sec * 1000000000L + after.st_mtim.tv_nsec,
            before.st_mtim.tv_sec * 1000000000L + before.st_mtim.tv_nsec)
      << "the settings-page entry was touched";

  // Two changes in a row: two redeploys, one after the other; the second
  // one, without any entry source to touch, still finishes.
  fs::remove(entry);
  const std::string second = "<div id=\"config-root\">二回目</div>\n";
  replaceFile(html, "<div id=\"config-root\">途中</div>\n");
  replaceFile(html, second);
  ASSERT_TRUE(s.expect("再デプロイ完了", 15s)) << screenText(s);
  ASSERT_TRUE(s.expect("再デプロイ完了", 15s)) << screenText(s);
  EXPECT_EQ(standin->get("/n/plugins/" + project.devId + "/config.html"), second);
  std::this_thread::sleep_for(800ms);
  EXPECT_EQ(count(screenText(s), "config.html が変更されました"), 3) << screenText(s);

  s.signal(SIGTERM);
  EXPECT_EQ(s.wait(), 0) << screenText(s);
}

// Processes of a terminal session other than its leader, with their state
// letter ('T' when stopped) and process group, from /proc.
struct SessionProcess {
  int pid;
  char state;
  int parent;
  int group;
};
std::vector<SessionProcess> sessionProcesses(int session) {
  std::vector<SessionProcess> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat;
    try {
      stat = readText(entry.path() / "stat");
    } catch (...) {
      continue;
    }
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0, group = 0, sid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d %d %d", &state, &parent, &group, &sid) != 4) continue;
    const int pid = std::stoi(name);
    if (sid == session && pid != session && state != 'Z') found.push_back({pid, state, parent, group});
  }
  return found;
}

// Ctrl+Z in an interactive shell stops the whole session (the tool, the
// dev server and all of its group) and gives the shell the terminal; `fg`
// continues it with the dev server in the foreground again, and Ctrl+C then
// ends it as usual. Without a job-control shell Ctrl+Z changes nothing.
TEST_F(DevCommand, CtrlZSuspendsTheWholeSessionAndFgResumesIt) {
  env.set["FAKE_DEV_SLEEP"] = "600";
  PtyOptions o = ptyOptions(project.dir, env);
  o.env["PS1"] = "prompt$ ";
  PtySession sh("bash", {"--norc", "--noprofile", "-i"}, o);
  ASSERT_TRUE(sh.expect("prompt$ ")) << screenText(sh);
  sh.send(std::string(TAVIK_BINARY) + " dev --skip-deploy --no-browser\r");
  ASSERT_TRUE(sh.expect("fake dev server ready", 20s)) << screenText(sh);
  const auto running = [&] {
    auto all = sessionProcesses(sh.pid());
    return !all.empty() && std::none_of(all.begin(), all.end(), [](const auto& p) { return p.state == 'T'; });
  };
  ASSERT_TRUE(waitFor(running, 5s));

  sh.send("\x1a");
  ASSERT_TRUE(sh.expect("Stopped", 10s)) << screenText(sh);
  ASSERT_TRUE(sh.expect("prompt$ ", 10s)) << screenText(sh);
  // Stopped: the tool and every process of the dev server's group but the
  // guard that leads it (it stays awake to end the group should the tool die).
  EXPECT_TRUE(waitFor(
      [&] {
        auto all = sessionProcesses(sh.pid());
        int stopped = 0;
        for (const auto& p : all) {
          const bool guard = p.pid == p.group && p.parent != sh.pid();
          if (!guard && p.state != 'T') return false;
          stopped += guard ? 0 : 1;
        }
        return stopped >= 2;
      },
      5s))
      << "the tool and the dev server are stopped";
  // The terminal belongs to the shell.
  sh.send("echo alive-$((20+1))\r");
  ASSERT_TRUE(sh.expect("alive-21", 10s)) << screenText(sh);

  sh.send("fg\r");
  EXPECT_TRUE(waitFor(running, 5s)) << screenText(sh);
  // The dev server's group, not the tool's, has the terminal's foreground.
  const int foreground = ::tcgetpgrp(sh.masterFd());
  const auto all = sessionProcesses(sh.pid());
  const auto tool = std::find_if(all.begin(), all.end(), [&](const auto& p) { return p.parent == sh.pid(); });
  ASSERT_NE(tool, all.end());
  EXPECT_NE(foreground, sh.pid());
  EXPECT_NE(foreground, tool->group);
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const auto& p) { return p.group == foreground; }));

  sh.send(PtySession::kCtrlC);
  ASSERT_TRUE(sh.expect("プレビルドをデプロイしました", 60s)) << screenText(sh);
  ASSERT_TRUE(sh.expect("prompt$ ", 10s)) << screenText(sh);
  sh.send("echo status=$?\r");
  EXPECT_TRUE(sh.expect("status=0", 10s)) << screenText(sh);
  sh.send("exit\r");
  sh.wait();

  // The tool leading its own session: nothing can continue it, so Ctrl+Z
  // leaves the dev server running.
  PtySession alone(TAVIK_BINARY, {"dev", "--skip-deploy", "--no-browser"}, ptyOptions(project.dir, env));
  ASSERT_TRUE(alone.expect("fake dev server ready", 20s)) << screenText(alone);
  alone.send("\x1a");
  std::this_thread::sleep_for(500ms);
  auto afterStop = sessionProcesses(alone.pid());
  EXPECT_TRUE(std::none_of(afterStop.begin(), afterStop.end(), [](const auto& p) { return p.state == 'T'; }));
  alone.send(PtySession::kCtrlC);
  EXPECT_EQ(alone.wait(60s), 0) << screenText(alone);
}

// A checkout or an editor replacing src/config does not end the watching:
// the page in the new folder is redeployed, and so are later saves.
TEST_F(DevCommand, ASettingsFolderReplacedIsWatchedAgain) {
  env.set["FAKE_DEV_SLEEP"] = "600";
  PtySession s(TAVIK_BINARY, {"dev", "--no-browser"}, ptyOptions(project.dir, env));
  ASSERT_TRUE(waitForOutput(s, {"config.html を監視中", "fake dev server ready"}, 10s)) << screenText(s);
  const fs::path dir = project.dir / "src/config";
  const std::string deployed = "/n/plugins/" + project.devId + "/config.html";
  struct Case {
    const char* name;
    std::function<void(const fs::path&, const std::string&)> replace;
  };
  const std::vector<Case> cases = {
      {"removed and made again",
       [](const fs::path& d, const std::string& page) {
         fs::remove_all(d);
         fs::create_directory(d);
         writeText(d / "index.html", page);
       }},
      {"renamed away and made again",
       [](const fs::path& d, const std::string& page) {
         fs::rename(d, d.string() + ".old");
         fs::create_directory(d);
         writeText(d / "index.html", page);
       }},
      {"a new folder renamed over it",
       [](const fs::path& d, const std::string& page) {
         fs::create_directory(d.string() + ".new");
         writeText(fs::path(d.string() + ".new") / "index.html", page);
         fs::remove_all(d);
         fs::rename(d.string() + ".new", d);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string page = std::string("<div id=\"config-root\">") + c.name + "</div>\n";
    c.replace(dir, page);
    EXPECT_TRUE(waitFor([&] { return standin->get(deployed) == page; }, 20s)) << screenText(s);
  }
  const std::string last = "<div id=\"config-root\">saved in place</div>\n";
  writeText(dir / "index.html", last);
  EXPECT_TRUE(waitFor([&] { return standin->get(deployed) == last; }, 20s)) << screenText(s);
  EXPECT_EQ(screenText(s).find("の監視を終了しました"), std::string::npos) << screenText(s);
  s.signal(SIGTERM);
  EXPECT_EQ(s.wait(), 0) << screenText(s);
}

TEST_F(DevCommand, WatcherFailuresAreShownAndTheServerRunsOn) {
  // Without credentials the upload fails at the platform; watching goes on.
  setDevSettings(project.dir, standin->domain(), "", "");
  env.set["FAKE_DEV_SLEEP"] = "600";
  {
    PtySession s(TAVIK_BINARY, {"dev", "--skip-deploy", "--no-browser"}, ptyOptions(project.dir, env));
    ASSERT_TRUE(waitForOutput(s, {"config.html を監視中", "fake dev server ready"}, 10s)) << screenText(s);
    replaceFile(project.dir / "src/config/index.html", "<p>a</p>\n");
    ASSERT_TRUE(s.expect("プラグインをアップロード中... x\r\n    ", 15s)) << screenText(s);
    ASSERT_TRUE(s.expect("401")) << screenText(s);
    replaceFile(project.dir / "src/config/index.html", "<p>b</p>\n");
    ASSERT_TRUE(s.expect("プラグインをアップロード中... x", 15s)) << screenText(s);
    EXPECT_EQ(screenText(s).find("再デプロイ完了"), std::string::npos);
    s.signal(SIGTERM);
    EXPECT_EQ(s.wait(), 0);
  }
  // No src/config: one line at the start, and the dev server still runs.
  fs::remove_all(project.dir / "src/config");
  env.set["FAKE_DEV_SLEEP"] = "0";
  RunResult r = tavik({"dev", "--skip-deploy", "--no-browser"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("  " + (project.dir / "src/config").string() + " の監視に失敗: "), std::string::npos)
      << r.out;
  EXPECT_NE(viteLog().find("vite --config"), std::string::npos);
}

}  // namespace
}  // namespace tavik::test

namespace tavik::test {
namespace {

// The record-screen loader that a plain `tavik dev` deploys, byte for byte.
const std::string kBundleLoader = expectedLoaderScript("main");

// Which loader goes up: the one-script loader unless --hmr or the project's
// dev.hmr setting asks for the module loader (--hmr=false wins over the
// setting); the dev server is told so. The loader folder itself never
// changes, and the settings page redeployed during an --hmr run keeps the
// module loader.
TEST_F(DevCommand, HmrFlagOrSettingDeploysTheModuleLoader) {
  struct Case {
    std::string name;
    bool setting;
    std::vector<std::string> args;
    bool modules;
  };
  for (const Case& c : {
           Case{"neither", false, {"dev", "--no-browser"}, false},
           Case{"--hmr", false, {"dev", "--no-browser", "--hmr"}, true},
           Case{"the setting", true, {"dev", "--no-browser"}, true},
           Case{"--hmr=false over the setting", true, {"dev", "--no-browser", "--hmr=false"}, false},
       }) {
    SCOPED_TRACE(c.name);
    fresh();
    ASSERT_FALSE(HasFatalFailure());
    if (c.setting) {
      json settings = json::parse(readText(project.dir / ".tavik/config.json"));
      settings["dev"]["hmr"] = true;
      writeText(project.dir / ".tavik/config.json", settings.dump(2));
    }
    const std::string folderBefore = readText(project.dir / ".tavik/managed/dev-plugin/desktop.js");
    ASSERT_EQ(folderBefore, kBundleLoader);
    env.set["FAKE_DEV_SLEEP"] = "600";
    PtySession s(TAVIK_BINARY, c.args, ptyOptions(project.dir, env));
    ASSERT_TRUE(waitForOutput(s, {"config.html を監視中", "fake dev server ready"}, 20s)) << screenText(s);
    EXPECT_EQ(screenText(s).find("HMR:\n  ON（保存したコンポーネントを状態を保ったまま差し替え）\n") !=
                  std::string::npos,
              c.modules)
        << screenText(s);

    const std::string base = "/n/plugins/" + project.devId + "/";
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round == 0 ? "at the start" : "after the settings page was redeployed");
      const std::string desktop = standin->get(base + "desktop.js");
      const std::string config = standin->get(base + "config-loader.js");
      EXPECT_EQ(standin->get(base + "mobile.js"), desktop);
      if (!c.modules) {
        EXPECT_EQ(desktop, kBundleLoader);
        EXPECT_NE(config.find("origin + '/config.js?t=' + t"), std::string::npos) << config;
      } else {
        EXPECT_TRUE(desktop.starts_with("// tavik development loader for hot module replacement")) << desktop;
        EXPECT_NE(desktop.find("var origin = \"https://localhost:3000\";"), std::string::npos);
        EXPECT_NE(desktop.find("import(origin + \"/src/main/main.tsx\")"), std::string::npos) << desktop;
        EXPECT_NE(desktop.find("if (true) {\n    // React Fast Refresh"), std::string::npos) << desktop;
        EXPECT_NE(config.find("import(origin + \"/src/config/main.tsx\")"), std::string::npos) << config;
        EXPECT_EQ(desktop.find("XMLHttpRequest"), std::string::npos);
      }
      EXPECT_EQ(standin->get(base + "config.html"),
                readText(project.dir / ".tavik/managed/dev-plugin/config.html"));
      if (round == 0) {
        replaceFile(project.dir / "src/config/index.html", "<div id=\"config-root\">2</div>\n");
        ASSERT_TRUE(s.expect("再デプロイ完了。自動リロードします。", 15s)) << screenText(s);
        EXPECT_EQ(standin->get(base + "config.html"), "<div id=\"config-root\">2</div>\n");
      }
    }
    EXPECT_EQ(readText(project.dir / ".tavik/managed/dev-plugin/desktop.js"), folderBefore);
    EXPECT_EQ(viteLog().find("TAVIK_HMR=1\n") != std::string::npos, c.modules) << viteLog();

    s.send(PtySession::kCtrlC);
    EXPECT_EQ(s.wait(60s), 0) << screenText(s);
  }
}

// A configuration of the release before hot module replacement reloads the
// page at every save: --hmr refuses it and names the upgrade.
TEST_F(DevCommand, HmrRefusesAConfigurationWithoutIt) {
  const fs::path vite = project.dir / ".tavik/vite.config.ts";
  std::string text = readText(vite);
  for (auto at = text.find("TAVIK_HMR"); at != std::string::npos; at = text.find("TAVIK_HMR")) {
    text.replace(at, 9, "OTHER_VAR");
  }
  writeText(vite, text);
  RunResult r = tavik({"dev", "--no-browser", "--hmr"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(
      r.err.starts_with("Error: vite.config.ts が古いため --hmr に対応していません\n"
                        "tavik upgrade を実行して vite.config.ts を更新してください\n"))
      << r.err;
  EXPECT_EQ(viteLog(), "");
  EXPECT_EQ(plugins(), json::array());
}

}  // namespace
}  // namespace tavik::test
