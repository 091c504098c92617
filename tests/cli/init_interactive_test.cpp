// `tavik init` answered at a real pseudo-terminal: the questions in order,
// the user's abort, and the questions a re-initialisation leaves out.

#include <gtest/gtest.h>

#include <chrono>

#include "generator/loader_meta.hpp"
#include "support/init_fixture.hpp"
#include "support/screen_session.hpp"

namespace tavik::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCreateDir = "プロジェクトディレクトリを作成しますか?";
constexpr const char* kName = "プロジェクト名";
constexpr const char* kNameJa = "プラグイン名 (日本語)";
constexpr const char* kNameEn = "プラグイン名 (English)";
constexpr const char* kDescJa = "プラグインの説明 (日本語)";
constexpr const char* kDescEn = "プラグインの説明 (English)";
constexpr const char* kTargets = "対象画面";
constexpr const char* kFramework = "フレームワーク";
constexpr const char* kLanguage = "言語";
constexpr const char* kPackageManager = "パッケージマネージャー";
constexpr const char* kDomain = "nimbase ドメイン";
constexpr const char* kUsername = "nimbase ユーザー名";
constexpr const char* kPassword = "nimbase パスワード";

// One `tavik init` on the fixture's terminal, with a screen that follows it.
struct InitAtTerminal : ScreenSession {
  InitAtTerminal(const InitFixture& fx, const std::vector<std::string>& args, const fs::path& dir = {})
      : ScreenSession(TAVIK_BINARY, std::vector<std::string>{"init"} + args, fx.ptyOptions(dir)) {}
};

TEST(InitAtTerminal, EveryQuestionAnsweredInAnEmptyFolder) {
  InitFixture fx;
  InitAtTerminal t(fx, {});
  t.answer(kCreateDir, {"y"});
  t.answer(kName, {"\r"});  // the default, my-nimbase-plugin
  t.answer(kNameJa, {"テスト\r"});
  t.answer(kNameEn, {"\r"});
  t.answer(kDescJa, {"説明です\r"});
  t.answer(kDescEn, {"\r"});
  t.answer(kTargets, {PtySession::kDown, " ", "\r"});  // desktop is marked; mark mobile too
  t.answer(kFramework, {"j\r"});                       // Vue
  t.answer(kLanguage, {PtySession::kDown, "\r"});      // JavaScript
  t.answer(kPackageManager, {"\r"});                   // npm
  t.answer(kDomain, {"devbox\r"});
  t.answer(kUsername, {"taro\r"});
  t.answer(kPassword, {"typed-secret\r"});
  t.answer(kKeepInDotenv, {"\r"});  // no credential store here; the default: no
  t.expect("tavik dev");
  ASSERT_EQ(t.finish(), 0) << t.session.plainOutput();

  const fs::path root = fx.project.path / "my-nimbase-plugin";
  EXPECT_EQ(fx.installerCalls(), "npm install in " + root.string() + "\n");
  EXPECT_EQ(fx.project.read("my-nimbase-plugin/.tavik/config.json"), R"({
  "schemaVersion": 1,
  "nimbase": {
    "dev": {
      "domain": "devbox.nimbase.example",
      "auth": {
        "username": "taro"
      }
    }
  },
  "dev": {
    "origin": "https://localhost:3000",
    "entry": {
      "main": "/src/main/main.ts",
      "config": "/src/config/main.ts"
    }
  },
  "targets": {
    "desktop": true,
    "mobile": true
  },
  "packageManager": "npm"
})");
  auto manifest = fx.project.read("my-nimbase-plugin/.tavik/manifest.json");
  EXPECT_NE(manifest.find("\"テスト\""), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("\"my-nimbase-plugin\""), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("\"説明です\""), std::string::npos) << manifest;
  auto meta = generator::loadLoaderMeta(root);
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->project.framework, "vue");
  EXPECT_EQ(meta->project.language, "javascript");
  EXPECT_NE(t.screen.text().find("  cd my-nimbase-plugin"), std::string::npos) << t.screen.text();
  // The password is masked while typed and goes nowhere else.
  EXPECT_EQ(t.session.output().find("typed-secret"), std::string::npos);
  EXPECT_EQ(fileHolding(fx.project.path, "typed-secret"), "");
  EXPECT_FALSE(fs::exists(root / ".env"));
}

TEST(InitAtTerminal, AnEmptyDomainAsksForNoCredentials) {
  InitFixture fx;
  std::vector<std::string> flags = {
      "p",  "--no-create-dir", "--desktop", "--package-manager", "npm",       "--name-ja",
      "ja", "--name-en",       "en",        "--description-ja",  "d",         "--description-en",
      "e",  "--framework",     "svelte",    "--language",        "typescript"};
  InitAtTerminal t(fx, flags);
  t.answer(kDomain, {"\r"});
  t.expect("tavik dev");
  ASSERT_EQ(t.finish(), 0) << t.session.plainOutput();
  EXPECT_EQ(t.screen.text().find(kUsername), std::string::npos);
  EXPECT_NE(fx.project.read(".tavik/config.json").find(R"("dev": {
      "domain": "",
      "auth": {}
    })"),
            std::string::npos)
      << fx.project.read(".tavik/config.json");
}

// Ctrl+C at any question ends the command with status 0, prints nothing
// more and writes nothing.
TEST(InitAtTerminal, CtrlCAtAQuestionEndsQuietlyWithNothingWritten) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::vector<std::string>>> answers;
    std::string abortAt;
  };
  const std::vector<std::string> upToDomain = {
      "p",  "--no-create-dir", "--desktop", "--package-manager", "npm",       "--name-ja",
      "ja", "--name-en",       "en",        "--description-ja",  "d",         "--description-en",
      "e",  "--framework",     "vue",       "--language",        "typescript"};
  const Case cases[] = {
      {{}, {}, kCreateDir},
      {{}, {{kCreateDir, {"y"}}}, kName},
      {{"p", "--create-dir"}, {{kNameJa, {"\r"}}, {kNameEn, {"\r"}}}, kDescJa},
      {{"p", "--create-dir"},
       {{kNameJa, {"\r"}}, {kNameEn, {"\r"}}, {kDescJa, {"\r"}}, {kDescEn, {"\r"}}},
       kTargets},
      {{"p", "--create-dir", "--desktop", "--name-ja", "j", "--name-en", "e", "--description-ja", "d",
        "--description-en", "e"},
       {},
       kFramework},
      {upToDomain, {{kDomain, {"acme\r"}}, {kUsername, {"taro\r"}}}, kPassword},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.abortAt);
    InitFixture fx;
    InitAtTerminal t(fx, c.args);
    for (const auto& [title, keys] : c.answers) t.answer(title, keys);
    t.expect(c.abortAt);
    size_t before = t.session.output().size();
    t.session.send(PtySession::kCtrlC);
    EXPECT_EQ(t.finish(), 0) << t.session.plainOutput();
    std::string after = stripAnsi(t.session.output().substr(before));
    for (const char* text : {"Error", "→", "✓", "中断"}) {
      EXPECT_EQ(after.find(text), std::string::npos) << text << " in: " << after;
    }
    EXPECT_EQ(treeOf(fx.project.path), std::set<std::string>{});
    EXPECT_EQ(fx.installerCalls(), "");
  }
}

// A project name that is no single folder is refused under the question,
// which stays until a usable name is typed.
TEST(InitAtTerminal, TypedProjectNameMustBeASingleFolder) {
  InitFixture fx;
  InitAtTerminal t(fx, {"--create-dir"});
  t.answer(kName, {"../escape\r"});
  t.expect("無効なプロジェクト名: \"../escape\"");
  for (int i = 0; i < 9; ++i) t.session.send(PtySession::kBackspace);
  t.session.send("inside\r");
  t.expect(kNameJa);
  t.session.send(PtySession::kCtrlC);
  EXPECT_EQ(t.finish(), 0) << t.session.plainOutput();
  EXPECT_EQ(treeOf(fx.project.path), std::set<std::string>{});
  EXPECT_FALSE(fs::exists(fx.project.path.parent_path() / "escape"));
}

// A package manager given by flag is checked before the first question: one
// that is no package manager, and one that is not on the search path.
TEST(InitAtTerminal, PackageManagerFlagIsCheckedBeforeAnyQuestion) {
  struct Case {
    std::string manager, error;
  } cases[] = {
      {"NPM", "Error: 無効なパッケージマネージャー: NPM (npm|pnpm|yarn|bun)"},
      {"pnpm", "Error: パッケージマネージャー pnpm が見つかりません (PATH)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.manager);
    InitFixture fx;
    fs::remove(fx.tools.path / "bin" / "pnpm");
    PtyOptions o = fx.ptyOptions();
    o.env["PATH"] = (fx.tools.path / "bin").string();  // the other stand-ins only
    ScreenSession t(TAVIK_BINARY, {"init", "--package-manager", c.manager}, o);
    t.expect(c.error);
    EXPECT_EQ(t.finish(), 1);
    EXPECT_EQ(t.session.plainOutput().find(kCreateDir), std::string::npos) << t.session.plainOutput();
    EXPECT_EQ(treeOf(fx.project.path), std::set<std::string>{});
  }
}

// One chosen at its question is checked at once, before the domain is asked.
TEST(InitAtTerminal, ChosenPackageManagerIsCheckedAtOnce) {
  InitFixture fx;
  fs::remove(fx.tools.path / "bin" / "pnpm");
  PtyOptions o = fx.ptyOptions();
  o.env["PATH"] = (fx.tools.path / "bin").string();
  ScreenSession t(TAVIK_BINARY, {"init"}, o);
  t.answer(kCreateDir, {"n"});
  t.answer(kName, {"\r"});
  for (const char* q : {kNameJa, kNameEn, kDescJa, kDescEn, kTargets, kFramework, kLanguage})
    t.answer(q, {"\r"});
  t.answer(kPackageManager, {PtySession::kDown, "\r"});
  t.expect("Error: パッケージマネージャー pnpm が見つかりません (PATH)");
  EXPECT_EQ(t.finish(), 1);
  std::string plain = t.session.plainOutput();
  EXPECT_GT(plain.find(kDomain), plain.find("Error: ")) << "the domain is only named in the usage text";
  EXPECT_EQ(treeOf(fx.project.path), std::set<std::string>{});
}

// The domain answer is checked like the flag: a wrong one is refused under
// the question, a pasted URL is reduced to host and port.
TEST(InitAtTerminal, DomainAnswerIsCheckedAndReduced) {
  InitFixture fx;
  InitAtTerminal t(
      fx, std::vector<std::string>{
              "p", "--no-create-dir", "--desktop", "--package-manager", "npm",        "--name-ja",
              "j", "--name-en",       "e",         "--description-ja",  "d",          "--description-en",
              "e", "--framework",     "react",     "--language",        "typescript", "--username",
              "u", "--password",      "p"});
  t.answer(kDomain, {"bad host\r"});
  t.expect("無効なドメイン: \"bad host\"");
  for (int i = 0; i < 8; ++i) t.session.send(PtySession::kBackspace);
  t.session.send("https://devbox.example:8443/path/\r");
  t.answer(kKeepInDotenv, {"\r"});  // the flag's password: no credential store here
  t.expect("tavik dev");
  ASSERT_EQ(t.finish(), 0) << t.session.plainOutput();
  auto config = fx.project.read(".tavik/config.json");
  EXPECT_NE(config.find("\"domain\": \"devbox.example:8443\""), std::string::npos) << config;
}

// Another project's folder is written into only when the user says yes; the
// default answer leaves it as it was.
TEST(InitAtTerminal, NonEmptyFolderIsWrittenOnlyAfterConsent) {
  const std::string question = " は空ではなく、tavik プロジェクトでもありません。ここで初期化しますか?";
  const std::string packageJson = R"({"name": "theirs", "dependencies": {"react": "^19"}})";
  for (const bool consent : {false, true}) {
    SCOPED_TRACE(consent ? "yes" : "default no");
    InitFixture fx;
    fx.project.write("package.json", packageJson);
    const auto before = treeOf(fx.project.path);
    InitAtTerminal t(fx, withAnswers({"p", "--desktop"}));
    t.answer(question, {consent ? "y" : "\r"});
    if (!consent) {
      t.expect("キャンセルしました");
      EXPECT_EQ(t.finish(), 0) << t.session.plainOutput();
      EXPECT_EQ(treeOf(fx.project.path), before);
      continue;
    }
    // Their packages are not installed: the package manager to install
    // them with is asked.
    t.answer("パッケージマネージャー", {"\r"});
    t.answer(kKeepInDotenv, {"\r"});
    t.expect("tavik dev");
    ASSERT_EQ(t.finish(), 0) << t.session.plainOutput();
    EXPECT_NE(t.screen.text().find("プロジェクトを再初期化しました!"), std::string::npos);
    EXPECT_EQ(fx.project.read("package.json"), packageJson);
    EXPECT_EQ(generator::loadLoaderMeta(fx.project.path)->project.framework, "react");
    // Now a tavik project: a second run asks nothing of the kind.
    InitAtTerminal again(fx, withAnswers({"p", "--desktop"}));
    again.answer(kKeepInDotenv, {"\r"});
    again.expect("tavik dev");
    ASSERT_EQ(again.finish(), 0) << again.session.plainOutput();
    EXPECT_EQ(again.screen.text().find(question), std::string::npos);
  }
}

// Where package.json exists: no create-folder, name, framework, language,
// package-manager or domain question; the targets start from the settings.
TEST(InitAtTerminal, ReinitialisationAsksOnlyWhatItDoesNotKnow) {
  InitFixture fx;
  auto first = fx.init(withAnswers({"sample", "--no-create-dir", "--mobile", "--package-manager", "npm",
                                    "--username", "u", "--password", "p"}));
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  fs::remove(fx.tools.path / "calls.log");
  fx.project.write("node_modules/.package-lock.json", "{}");  // what the install left

  InitAtTerminal t(fx, {});
  t.answer(kNameJa, {"\r"});
  t.answer(kNameEn, {"\r"});
  t.answer(kDescJa, {"\r"});
  t.answer(kDescEn, {"\r"});
  t.answer(kTargets, {"\r"});
  t.answer(kUsername, {"hanako\r"});
  t.answer(kPassword, {"second-secret\r"});
  t.answer(kKeepInDotenv, {"\r"});
  t.expect("tavik dev");
  ASSERT_EQ(t.finish(), 0) << t.session.plainOutput();
  std::string screen = t.screen.text();
  EXPECT_NE(screen.find("プロジェクトを再初期化しました!"), std::string::npos) << screen;
  for (const char* q : {kCreateDir, kName, kFramework, kLanguage, kPackageManager, kDomain}) {
    EXPECT_EQ(screen.find(q), std::string::npos) << q;
  }
  EXPECT_EQ(fx.installerCalls(), "");
  auto config = fx.project.read(".tavik/config.json");
  EXPECT_NE(config.find("\"username\": \"hanako\""), std::string::npos) << config;
  EXPECT_NE(config.find("\"desktop\": false,\n    \"mobile\": true"), std::string::npos) << config;
  EXPECT_EQ(generator::loadLoaderMeta(fx.project.path)->project.name, "sample");
}

}  // namespace
}  // namespace tavik::test
