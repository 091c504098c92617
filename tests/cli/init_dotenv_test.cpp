// Without a credential store, `tavik init` on a terminal offers to keep the
// development password in the project's .env: written private (0600 whatever
// the umask), git-ignored, never in the settings file or on the screen, and
// read back exactly by the next command, which then asks nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include <sys/stat.h>

#include "support/dev_support.hpp"
#include "support/fake_node_tools.hpp"
#include "support/hidden_program.hpp"
#include "support/init_fixture.hpp"
#include "support/platform_standin.hpp"

namespace tavik::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

mode_t modeOf(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

bool hasLine(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// The store warning as a terminal shows it (its line ends in "\r\n").
std::string storeWarning() {
  std::string text = kStoreWarning;
  text.pop_back();
  return text;
}

// Every answer but the password as flags, the project in the current folder,
// the user u unless `more` names another.
std::vector<std::string> initFlags(const std::string& domain, std::vector<std::string> more = {}) {
  std::vector<std::string> args{"init",
                                "p",
                                "--no-create-dir",
                                "--desktop",
                                "--package-manager",
                                "npm",
                                "--name-ja",
                                "ja",
                                "--name-en",
                                "en",
                                "--description-ja",
                                "d",
                                "--description-en",
                                "e",
                                "--framework",
                                "vanilla",
                                "--language",
                                "javascript",
                                "--domain",
                                domain,
                                "--username",
                                "u"};
  args.insert(args.end(), more.begin(), more.end());  // a later --username wins
  return args;
}

// `tavik init` on the fixture's terminal under umask 000, so that a mode the
// tool does not set itself would show.
std::unique_ptr<PtySession> initOnTerminal(const InitFixture& fx, const std::vector<std::string>& args,
                                           const std::string& path = {}) {
  std::vector<std::string> shArgs{"-c", "umask 000; exec \"$0\" \"$@\"", TAVIK_BINARY};
  shArgs.insert(shArgs.end(), args.begin(), args.end());
  PtyOptions options = fx.ptyOptions();
  if (!path.empty()) options.env["PATH"] = path;
  return std::make_unique<PtySession>("/bin/sh", shArgs, options);
}

RunResult git(const fs::path& dir, const std::vector<std::string>& args) {
  std::vector<std::string> all{"-C", dir.string(), "-c", "user.name=t", "-c", "user.email=t@example.com"};
  all.insert(all.end(), args.begin(), args.end());
  return runProgram("git", all);
}

class InitDotenv : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!standinAvailable()) GTEST_SKIP() << "platform-standin not built";
  }
  // `tavik dev` through pipes (no terminal: it could ask nothing) with a
  // stand-in npx, against the stand-in.
  RunResult devWithoutTerminal(const InitFixture& fx, const Standin& standin) {
    const fs::path bin = tmp.path / "bin";
    writeFakeNpx(bin);
    writeStubOpener(bin);
    ChildEnvironment env = devEnvironment(fx.runtime.path, standin.caFile, bin, tmp.path);
    return tavik(fx.project.path, env, {"dev", "--no-browser"});
  }
  TempDir tmp;
};

// Passwords that a careless writer would change on the way: quotes,
// backslashes, a dollar, a hash, surrounding blanks, line breaks, a tab, a
// carriage return, non-ASCII text. The stand-in accepts each of them for a
// user of its own, so the dev command's deploy shows that .env gave it back
// exactly.
TEST_F(InitDotenv, OfferedPasswordIsKeptPrivatelyAndTheNextCommandUsesIt) {
  const std::vector<std::pair<std::string, std::string>> passwords = {
      {"plain", "b"},
      {"quotes", "pa\"ss'wo`rd"},
      {"backslashes and a dollar", "back\\slash\\n \\\" $HOME ${X} \\$"},
      {"hash and blanks", "  # not a comment  "},
      {"line breaks, tab, carriage return", "one\ntwo\r\nthree\tfour\\"},
      {"non-ASCII and an equals sign", "=パスワード🔑=="},
  };
  std::vector<std::string> users;
  for (size_t i = 0; i < passwords.size(); ++i) {
    users.push_back("--user");
    users.push_back("u" + std::to_string(i) + ":" + passwords[i].second);
  }
  Standin standin(users);
  for (size_t i = 0; i < passwords.size(); ++i) {
    const auto& [name, password] = passwords[i];
    const std::string user = "u" + std::to_string(i);
    SCOPED_TRACE(name);
    InitFixture fx;
    auto s = initOnTerminal(fx, initFlags(standin.domain(), {"--username", user, "--password", password}));
    ASSERT_TRUE(s->expect(kKeepInDotenv)) << s->plainOutput();
    s->send("y");
    ASSERT_EQ(s->wait(60s), 0) << s->plainOutput();
    const std::string out = s->plainOutput();
    EXPECT_NE(out.find("✓ パスワードを .env に保存しました (TAVIK_USERNAME, TAVIK_PASSWORD)"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("資格情報ストアを利用できないため"), std::string::npos) << out;
    EXPECT_EQ(fx.installerCalls(), "npm install in " + fx.project.path.string() + "\n") << "installed after";

    const fs::path dotenv = fx.project.path / ".env";
    EXPECT_EQ(modeOf(dotenv), 0600u);
    EXPECT_TRUE(hasLine(fx.project.read(".gitignore"), ".env")) << fx.project.read(".gitignore");
    const std::string settings = fx.project.read(".tavik/config.json");
    EXPECT_EQ(settings.find("password"), std::string::npos) << settings;
    EXPECT_NE(settings.find("\"username\": \"" + user + "\""), std::string::npos) << settings;
    // Only .env holds it (a password of one character is found everywhere).
    if (password.size() > 1) {
      EXPECT_EQ(out.find(password), std::string::npos);
    }

    RunResult dev = devWithoutTerminal(fx, standin);
    EXPECT_EQ(dev.status, 0) << dev.out << dev.err;
    EXPECT_EQ(dev.err.find("認証情報が設定されていません"), std::string::npos) << dev.err;
    EXPECT_EQ(standin.getJson("/standin/plugins.json")["plugins"].size(), i + 1);
    if (password.size() > 1) {
      EXPECT_EQ(dev.out.find(password), std::string::npos);
      EXPECT_EQ(dev.err.find(password), std::string::npos);
    }
  }
}

// The offer comes before anything is written: Ctrl+C there ends init with
// the folder as it was, in place or in a new project folder.
TEST_F(InitDotenv, CancellingTheOfferWritesNothing) {
  for (const bool createDir : {false, true}) {
    SCOPED_TRACE(createDir ? "new folder" : "in place");
    InitFixture fx;
    fx.project.write(".env", "OTHER=1\n");
    std::vector<std::string> args = initFlags("devbox", {"--password", "typed-secret"});
    if (createDir)
      std::replace(args.begin(), args.end(), std::string("--no-create-dir"), std::string("--create-dir"));
    auto s = initOnTerminal(fx, args);
    ASSERT_TRUE(s->expect(kKeepInDotenv)) << s->plainOutput();
    s->send(PtySession::kCtrlC);
    EXPECT_EQ(s->wait(60s), 0) << s->plainOutput();
    std::vector<std::string> entries;
    for (const auto& e : fs::directory_iterator(fx.project.path))
      entries.push_back(e.path().filename().string());
    EXPECT_EQ(entries, std::vector<std::string>{".env"}) << s->plainOutput();
    EXPECT_EQ(fx.project.read(".env"), "OTHER=1\n");
    EXPECT_EQ(fx.installerCalls(), "");
  }
}

// The answer starts on "no": Enter keeps nothing and says where the password
// can be given; an existing .env stays as it was.
TEST_F(InitDotenv, DeclinedByDefault) {
  InitFixture fx;
  fx.project.write(".env", "OTHER=1\n");
  ::chmod((fx.project.path / ".env").c_str(), 0644);
  auto s = initOnTerminal(fx, initFlags("devbox", {"--password", "typed-secret"}));
  ASSERT_TRUE(s->expect(kKeepInDotenv)) << s->plainOutput();
  s->send("\r");
  ASSERT_EQ(s->wait(60s), 0) << s->plainOutput();
  EXPECT_NE(s->plainOutput().find(storeWarning()), std::string::npos) << s->plainOutput();
  EXPECT_EQ(fx.project.read(".env"), "OTHER=1\n");
  EXPECT_EQ(modeOf(fx.project.path / ".env"), 0644u);
  EXPECT_EQ(fileHolding(fx.project.path, "typed-secret"), "");
}

// A .env that is there keeps its lines and never keeps a wider mode than
// 0600; one already narrower stays so. One that already gives the user
// another password is left alone, and the command says why.
TEST_F(InitDotenv, ExistingDotenvIsAddedToAndMadePrivate) {
  struct Case {
    const char* name;
    std::string before;
    mode_t modeBefore;
    bool kept;
    mode_t modeAfter;
  } cases[] = {
      {"readable by all", "# mine\nOTHER='x y'\n", 0644, true, 0600},
      {"readable by the group, no final line break", "OTHER=1", 0640, true, 0600},
      {"read-only for the owner", "OTHER=1\n", 0400, true, 0400},
      {"another password for the user", "TAVIK_PASSWORD=old\n", 0600, false, 0600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InitFixture fx;
    fx.project.write(".env", c.before);
    ::chmod((fx.project.path / ".env").c_str(), c.modeBefore);
    auto s = initOnTerminal(fx, initFlags("devbox", {"--password", "new-secret"}));
    ASSERT_TRUE(s->expect(kKeepInDotenv)) << s->plainOutput();
    s->send("y");
    ASSERT_EQ(s->wait(60s), 0) << s->plainOutput();
    const std::string out = s->plainOutput();
    const std::string after = fx.project.read(".env");
    if (c.kept) {
      std::string expected = c.before;
      if (!expected.ends_with("\n")) expected += "\n";
      EXPECT_EQ(after, expected + "TAVIK_USERNAME=\"u\"\nTAVIK_PASSWORD=\"new-secret\"\n");
    } else {
      EXPECT_EQ(after, c.before);
      EXPECT_NE(
          out.find("⚠ パスワードを .env に保存できませんでした: .env に別の値の TAVIK_PASSWORD があります"),
          std::string::npos)
          << out;
      EXPECT_NE(out.find(storeWarning()), std::string::npos) << out;
    }
    EXPECT_EQ(modeOf(fx.project.path / ".env"), c.modeAfter);
    EXPECT_EQ(out.find("new-secret"), std::string::npos);
  }
}

// A value the reader could not take back (a line longer than .env lines may
// be) is refused with the reason, and nothing is written.
TEST_F(InitDotenv, PasswordThatCannotBeReadBackIsRefused) {
  InitFixture fx;
  const std::string huge(70000, 'x');
  auto s = initOnTerminal(fx, initFlags("devbox", {"--password", huge}));
  ASSERT_TRUE(s->expect(kKeepInDotenv)) << s->plainOutput();
  s->send("y");
  ASSERT_EQ(s->wait(60s), 0) << s->plainOutput();
  const std::string out = s->plainOutput();
  EXPECT_NE(
      out.find("⚠ パスワードを .env に保存できませんでした: .env に書き込めない値です: line 2: longer than "
               "65536 bytes"),
      std::string::npos)
      << out.substr(0, 4000);
  EXPECT_FALSE(fs::exists(fx.project.path / ".env"));
  EXPECT_EQ(out.find(huge), std::string::npos);
}

// A project whose repository commits .env (as Vite's convention does, keeping
// secrets in .env.local): the question names .env.local, the password goes
// there, git ignores it, .env stays as committed, and the next command reads
// it. When git tracks .env.local too, nothing is offered and the warning says
// why. Without the git program, the repository's index tells the same.
TEST_F(InitDotenv, PasswordNeverGoesIntoAFileGitTracks) {
  Standin standin({"--user", "u:tracked-secret"});
  struct Case {
    const char* name;
    bool localTracked;
    bool withoutGit;
  };
  int round = 0;
  for (const Case& c :
       {Case{".env tracked", false, false}, Case{".env tracked, no git program", false, true},
        Case{"both tracked", true, false}, Case{"both tracked, no git program", true, true}}) {
    SCOPED_TRACE(c.name);
    InitFixture fx;
    const fs::path dir = fx.project.path;
    ASSERT_EQ(git(dir, {"init", "-q"}).status, 0);
    fx.project.write(".env", "VITE_TITLE=mine\n");
    if (c.localTracked) fx.project.write(".env.local", "VITE_LOCAL=1\n");
    ASSERT_EQ(git(dir, {"add", "-A"}).status, 0);
    ASSERT_EQ(git(dir, {"commit", "-qm", "first"}).status, 0);
    const std::string path =
        c.withoutGit ? pathWithout("git", tmp.path / ("no-git-" + std::to_string(++round))) : std::string();

    auto s = initOnTerminal(fx, initFlags(standin.domain(), {"--password", "tracked-secret"}), path);
    if (!c.localTracked) {
      ASSERT_TRUE(s->expect("パスワードをプロジェクトの .env.local に保存しますか?")) << s->plainOutput();
      EXPECT_NE(s->plainOutput().find(".env.local には平文で保存されます"), std::string::npos);
      s->send("y");
    }
    ASSERT_EQ(s->wait(60s), 0) << s->plainOutput();
    const std::string out = s->plainOutput();
    EXPECT_EQ(out.find(kKeepInDotenv), std::string::npos) << out;
    EXPECT_EQ(fx.project.read(".env"), "VITE_TITLE=mine\n");
    // Nothing that git tracks changed.
    EXPECT_EQ(git(dir, {"diff", "--name-only"}).out, "");
    if (c.localTracked) {
      EXPECT_EQ(out.find("保存しますか"), std::string::npos) << out;
      EXPECT_NE(out.find("⚠ パスワードをファイルに保存できません: .env と .env.local は Git "
                         "の管理対象のため、パスワードを書き込めません"),
                std::string::npos)
          << out;
      EXPECT_EQ(fileHolding(dir, "tracked-secret"), "");
      continue;
    }
    EXPECT_NE(out.find("✓ パスワードを .env.local に保存しました (TAVIK_USERNAME, TAVIK_PASSWORD)"),
              std::string::npos)
        << out;
    EXPECT_EQ(fx.project.read(".env.local"), "TAVIK_USERNAME=\"u\"\nTAVIK_PASSWORD=\"tracked-secret\"\n");
    EXPECT_EQ(modeOf(dir / ".env.local"), 0600u);
    EXPECT_EQ(git(dir, {"check-ignore", "-q", ".env.local"}).status, 0) << fx.project.read(".gitignore");

    RunResult dev = devWithoutTerminal(fx, standin);
    EXPECT_EQ(dev.status, 0) << dev.out << dev.err;
    EXPECT_EQ(dev.err.find("認証情報が設定されていません"), std::string::npos) << dev.err;
  }
}

// Without a terminal nothing is asked: the warning names the variables, as
// before, and nothing is written.
TEST_F(InitDotenv, WithoutTerminalNothingIsAsked) {
  InitFixture fx;
  std::vector<std::string> args = initFlags("devbox", {"--password", "piped-secret"});
  args.erase(args.begin());
  RunResult r = fx.init(args);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("保存しますか"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(storeWarning()), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(fx.project.path / ".env"));
}

}  // namespace
}  // namespace tavik::test
