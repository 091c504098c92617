// A production environment whose domain changes in `tavik config` keeps its
// password in the credential store (a throwaway gnome-keyring under
// tests/support/with-keyring.sh) under the new domain, and `tavik deploy`
// finds it there.

#include <gtest/gtest.h>

#include "support/config_fixture.hpp"
#include "support/plugin_project.hpp"

namespace tavik::test {
namespace {

using namespace std::chrono_literals;

TEST(ConfigKeyring, ChangedDomainKeepsThePasswordForDeploy) {
  if (!standinAvailable()) GTEST_SKIP() << "platform-standin not built";
  Standin standin;
  TempDir tmp;
  TempDir runtime;
  PluginProject project = makePluginProject(tmp.path / "p");
  ASSERT_FALSE(HasFatalFailure());
  ChildEnvironment env = isolatedEnvironment(runtime.path);
  env.set["SSL_CERT_FILE"] = standin.caFile.string();
  writeFakeNpx(tmp.path / "bin");
  useFakeNpx(env, tmp.path / "bin", tmp.path / "vite.log");
  auto built = tavik(project.dir, env, {"build", "--mode", "prod", "--skip-version"});
  ASSERT_EQ(built.status, 0) << built.out << built.err;

  // In one private session: add the environment (the password goes to the
  // store under the old domain), change only its domain in a second run
  // (the password comes back from the store), look the password up under
  // the new domain, deploy.
  const std::string newDomain = "127.0.0.1:" + std::to_string(standin.port);
  const std::string script =
      "\"$1\" config; echo \"==first $?\"; "
      "\"$1\" config; echo \"==second $?\"; "
      "printf '==lookup %s\\n' \"$(secret-tool lookup domain '" +
      newDomain +
      "' username a)\"; "
      "\"$1\" deploy --force --file dist/Sample-prod-v1.0.0.zip; echo \"==deploy $?\"";
  env.set.erase("XDG_RUNTIME_DIR");  // the wrapper gives the session its own
  PtyOptions o = ptyOptions(project.dir, env, 40, 120);
  ConfigSession s(o, TAVIK_SOURCE_DIR "/tests/support/with-keyring.sh",
                  {"sh", "-c", script, "sh", TAVIK_BINARY});

  s.menu(kProd);
  s.waitFor("本番環境の管理");
  s.answer("操作を選択してください", "\r");
  s.answer("本番環境名", "production\r");
  s.answer("nimbase ドメイン", "old.example.com\r");
  s.answer("nimbase ユーザー名", "a\r");
  s.answer("nimbase パスワード", "b\r");
  s.waitFor("本番環境を追加しました: production");
  s.leave();
  s.waitFor("==first 0");

  s.menu(kProd);
  s.answer("操作を選択してください", std::string(PtySession::kDown) + "\r");
  s.answer("編集する環境を選択", "\r");
  s.answer("環境名", "\r");
  s.answer("nimbase ドメイン", kCtrlU + newDomain + "\r");
  s.answer("認証情報を更新しますか?", "n");
  s.waitFor("本番環境を更新しました: production");
  s.leave();
  s.waitFor("==second 0");
  s.waitFor("==lookup b\r\n");
  s.waitFor("==deploy ", 120s);
  EXPECT_EQ(s.finish(), 0);

  const std::string out = stripAnsi(s.pty().output());
  EXPECT_NE(out.find("==deploy 0"), std::string::npos) << out;
  EXPECT_EQ(out.find("資格情報ストア"), std::string::npos) << out;
  EXPECT_EQ(out.find("認証情報が設定されていません"), std::string::npos) << out;
  const auto plugins = standin.getJson("/standin/plugins.json")["plugins"];
  ASSERT_EQ(plugins.size(), 1u) << standin.logs();
  EXPECT_EQ(plugins[0]["pluginId"], project.prodId);
  const std::string settings = readText(project.dir / ".tavik/config.json");
  EXPECT_NE(settings.find("\"domain\": \"" + newDomain + "\""), std::string::npos) << settings;
  EXPECT_EQ(settings.find("\"password\""), std::string::npos) << settings;
}

}  // namespace
}  // namespace tavik::test
