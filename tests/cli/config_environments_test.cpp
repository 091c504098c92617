// `tavik config`: the development environment and the list of production
// environments, edited at a real pseudo-terminal. The credential store cannot
// be reached here, so typed passwords stay in memory and never reach a file.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/config_fixture.hpp"
#include "support/platform_standin.hpp"

namespace tavik::test {
namespace {

using json = nlohmann::json;

const std::string kThreeProd = settingsText({.devUsername = "",
                                             .prod = {{"one", "one.example.com", {"u1"}},
                                                      {"two", "two.example.com", {"u2"}},
                                                      {"three", "three.example.com", {"u3"}}},
                                             .mainEntry = "",
                                             .configEntry = "",
                                             .mobile = std::nullopt,
                                             .packageManager = ""});

json prodList(const ConfigProject& p) { return json::parse(p.settings())["nimbase"]["prod"]; }
json env(const std::string& name, const std::string& domain, const std::string& user) {
  return {{"name", name}, {"domain", domain}, {"auth", {{"username", user}}}};
}

TEST(ConfigDev, DomainAnswersAndCredentials) {
  struct Case {
    const char* name;
    std::string domainKeys;
    std::string credentialKeys;  // after the confirmation question
    std::string domain, user;
  } cases[] = {
      {"empty answer keeps the domain, no new credentials", "\r", "n", "dev.example.com", "taro"},
      {"bare sub-domain completed, new credentials", "newdev\r", "y", "newdev.nimbase.example", "jiro"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigProject p;
    ConfigSession s(p.ptyOptions());
    s.menu(kDev);
    s.waitFor("開発環境の設定");
    s.answer("nimbase ドメイン", c.domainKeys);
    s.answer("認証情報を更新しますか?", c.credentialKeys);
    if (c.credentialKeys == "y") {
      s.answer("nimbase ユーザー名", "jiro\r");
      s.answer("nimbase パスワード", "typed-secret\r");
    }
    s.waitFor("開発環境の設定を更新しました");
    // No credential store here: declining (the default) keeps it nowhere.
    if (c.credentialKeys == "y") s.answer(kKeepInDotenv, "\r");
    // Leaving with Ctrl+C keeps what the action saved.
    s.waitFor("操作を選択してください");
    s.send(PtySession::kCtrlC);
    EXPECT_EQ(s.finish(), 0);
    const json saved = json::parse(p.settings());
    EXPECT_EQ(saved["nimbase"]["dev"], json({{"domain", c.domain}, {"auth", {{"username", c.user}}}}));
    EXPECT_EQ(p.settings().find("typed-secret"), std::string::npos);
    EXPECT_EQ(s.pty().output().find("typed-secret"), std::string::npos);
  }
}

// A .env holding a refused password: the new one typed in the menu is tried
// first (a refused one is asked again), and the old value in .env is replaced
// once the user agrees. What the action said stays on the screen above the
// next menu.
TEST(ConfigDev, NewPasswordIsTriedAndReplacesTheOneInDotenv) {
  if (!standinAvailable()) GTEST_SKIP() << "platform-standin not built";
  Standin standin;  // user a, password b
  SettingsFile file;
  file.devDomain = standin.domain();
  file.devUsername = "a";
  ConfigProject p(settingsText(file));
  p.project.write(".env", "# mine\nTAVIK_USERNAME=a\nexport TAVIK_PASSWORD='wrong'\nOTHER=1\n");
  ChildEnvironment env = p.env();
  env.set["SSL_CERT_FILE"] = standin.caFile.string();
  ConfigSession s(ptyOptions(p.project.path, env, 40, 120));
  s.menu(kDev);
  s.answer("nimbase ドメイン", "\r");
  s.answer("認証情報を更新しますか?", "y");
  s.answer("nimbase ユーザー名", "a\r");
  s.answer("nimbase パスワード", "typo\r");
  s.answer("ユーザー名またはパスワードが正しくありません", "");
  s.answer("nimbase パスワード", "b\r");
  s.answer(kKeepInDotenv, "y");
  s.answer(".env の TAVIK_PASSWORD を新しい値で置き換えますか?", "y");
  s.waitFor("操作を選択してください");
  const std::string screen = s.screen();
  EXPECT_NE(screen.find("✓ 開発環境の設定を更新しました"), std::string::npos) << screen;
  EXPECT_NE(screen.find("✓ パスワードを .env に保存しました (TAVIK_USERNAME, TAVIK_PASSWORD)"),
            std::string::npos)
      << screen;
  EXPECT_LT(screen.find("パスワードを .env に保存しました"), screen.find("設定メニュー")) << screen;
  s.send(PtySession::kCtrlC);
  EXPECT_EQ(s.finish(), 0);
  EXPECT_EQ(p.read(".env"), "# mine\nTAVIK_USERNAME=a\nTAVIK_PASSWORD=\"b\"\nOTHER=1\n");

  // Declined: .env keeps its value, and the warning that says so stays.
  ConfigProject q(settingsText(file));
  q.project.write(".env", "TAVIK_USERNAME=a\nTAVIK_PASSWORD=wrong\n");
  ChildEnvironment qenv = q.env();
  qenv.set["SSL_CERT_FILE"] = standin.caFile.string();
  ConfigSession t(ptyOptions(q.project.path, qenv, 40, 120));
  t.menu(kDev);
  t.answer("nimbase ドメイン", "\r");
  t.answer("認証情報を更新しますか?", "y");
  t.answer("nimbase ユーザー名", "a\r");
  t.answer("nimbase パスワード", "b\r");
  t.answer(kKeepInDotenv, "y");
  t.answer(".env の TAVIK_PASSWORD を新しい値で置き換えますか?", "n");
  t.waitFor("操作を選択してください");
  EXPECT_NE(t.screen().find("⚠ .env の TAVIK_PASSWORD は前の値のままです"), std::string::npos) << t.screen();
  t.send(PtySession::kCtrlC);
  EXPECT_EQ(t.finish(), 0);
  EXPECT_EQ(q.read(".env"), "TAVIK_USERNAME=a\nTAVIK_PASSWORD=wrong\n");
}

TEST(ConfigProd, AddEditAndDeleteKeepTheOrder) {
  ConfigProject p;
  ConfigSession s(p.ptyOptions());
  for (const char* domain : {"a", "b"}) {  // two environments of one name
    s.menu(kProd);
    s.waitFor("本番環境の管理");
    s.answer("操作を選択してください", "\r");
    s.answer("本番環境名", std::string("same\r"));
    s.answer("nimbase ドメイン", std::string(domain) + ".example.com\r");
    s.answer("nimbase ユーザー名", std::string("user-") + domain + "\r");
    s.answer("nimbase パスワード", "pw\r");
    s.waitFor("本番環境を追加しました: same");
    s.answer(kKeepInDotenv, "\r");  // asked for the new environment's password only
  }
  s.menu(kProd);
  s.answer("操作を選択してください", std::string(PtySession::kDown) + "\r");
  s.waitFor("編集する環境を選択");
  s.waitFor("same (b.example.com)");
  EXPECT_NE(s.screen().find("same (a.example.com)"), std::string::npos) << s.screen();
  s.send(std::string(PtySession::kDown) + "\r");
  s.answer("環境名", kCtrlU + std::string("renamed\r"));
  s.answer("nimbase ドメイン", "\r");
  s.answer("認証情報を更新しますか?", "n");
  s.waitFor("本番環境を更新しました: renamed");

  s.menu(kProd);
  s.answer("操作を選択してください", "\r");
  s.answer("本番環境名", "third\r");
  // The new-environment form (deploy's too) checks the domain and reduces a
  // pasted URL.
  s.answer("nimbase ドメイン", "c.example.com:https\r");
  s.waitFor("無効なドメイン: \"c.example.com:https\"");
  s.send(kCtrlU + std::string("https://c.example.com/k/#/\r"));
  s.answer("nimbase ユーザー名", "user-c\r");
  s.answer("nimbase パスワード", "pw\r");
  s.waitFor("本番環境を追加しました: third");
  s.answer(kKeepInDotenv, "\r");
  s.menu(kEntry);  // back at the menu: saved
  EXPECT_EQ(prodList(p),
            json::array({env("same", "a.example.com", "user-a"), env("renamed", "b.example.com", "user-b"),
                         env("third", "c.example.com", "user-c")}));
  s.answer("main エントリーポイント", PtySession::kCtrlC);

  // Deleting the second of three.
  s.menu(kProd);
  s.answer("操作を選択してください", std::string(PtySession::kDown) + PtySession::kDown + "\r");
  s.answer("削除する環境を選択", std::string(PtySession::kDown) + "\r");
  s.answer("本当に「renamed」を削除しますか?", "y");
  s.waitFor("本番環境を削除しました: renamed");
  // An error line: the red cross before it.
  const std::string& out = s.pty().output();
  const size_t line = out.rfind("本番環境を削除しました: renamed");
  EXPECT_NE(out.substr(line - 32, 32).find("\x1b[38;5;196m✗"), std::string::npos)
      << out.substr(line - 32, 40);

  // A cancelled deletion changes nothing.
  s.menu(kProd);
  s.answer("操作を選択してください", std::string(PtySession::kDown) + PtySession::kDown + "\r");
  s.answer("削除する環境を選択", "\r");
  s.answer("本当に「same」を削除しますか?", "\r");  // the default: no
  s.waitFor("削除をキャンセルしました");
  EXPECT_EQ(s.exit(), 0);
  EXPECT_EQ(prodList(p),
            json::array({env("same", "a.example.com", "user-a"), env("third", "c.example.com", "user-c")}));
  EXPECT_EQ(p.settings().find("\"pw\""), std::string::npos);
  EXPECT_FALSE(fs::exists(p.project.path / ".env"));
}

TEST(ConfigProd, EditOrDeleteWithoutEnvironmentsAndBack) {
  struct Case {
    const char* name;
    int downs;
    const char* message;  // null: none
  } cases[] = {{"edit", 1, "本番環境が設定されていません"},
               {"delete", 2, "本番環境が設定されていません"},
               {"back", 3, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigProject p;
    ConfigSession s(p.ptyOptions());
    s.menu(kProd);
    std::string keys;
    for (int i = 0; i < c.downs; ++i) keys += PtySession::kDown;
    s.answer("操作を選択してください", keys + "\r");
    if (c.message) s.waitFor(c.message);
    EXPECT_EQ(s.exit(), 0);
    EXPECT_EQ(p.settings(), kBaseSettings);
  }
}

// Answers given before a question of the same action is aborted are not
// saved, neither then nor by a later action that saves the settings.
TEST(ConfigEnvironments, AbortedActionLeavesNothingForALaterSave) {
  ConfigProject p(kThreeProd);
  const std::string before = p.settings();
  ConfigSession s(p.ptyOptions());
  s.menu(kDev);
  s.answer("nimbase ドメイン", "elsewhere.example.com\r");
  s.answer("認証情報を更新しますか?", PtySession::kCtrlC);
  s.menu(kProd);
  s.answer("操作を選択してください", std::string(PtySession::kDown) + "\r");
  s.answer("編集する環境を選択", "\r");
  s.answer("環境名", kCtrlU + std::string("gone\r"));
  s.answer("nimbase ドメイン", PtySession::kCtrlC);
  s.menu(kProd);
  s.answer("操作を選択してください", std::string(PtySession::kDown) + PtySession::kDown + "\r");
  s.answer("削除する環境を選択", "\r");
  s.answer("本当に「one」を削除しますか?", PtySession::kCtrlC);
  EXPECT_EQ(p.settings(), before) << "an aborted action saved";
  s.menu(kTargets);
  s.answer("対象画面", "\r");
  s.waitFor("ターゲットを更新しました");
  EXPECT_EQ(s.exit(), 0);
  const json saved = json::parse(p.settings());
  EXPECT_EQ(saved["nimbase"]["dev"]["domain"], "dev.example.com");
  EXPECT_EQ(saved["nimbase"]["prod"],
            json::array({env("one", "one.example.com", "u1"), env("two", "two.example.com", "u2"),
                         env("three", "three.example.com", "u3")}));
}

}  // namespace
}  // namespace tavik::test
