// `tavik.exe deploy --force` into the Linux platform stand-in over loopback,
// with a project the Linux binary made and built (its Vite runs played by
// the stand-in npx, so no node is needed), trusting the stand-in's CA through
// SSL_CERT_FILE in its Windows form.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_node_tools.hpp"
#include "support/init_fixture.hpp"
#include "support/platform_standin.hpp"
#include "wine/wine_support.hpp"

namespace tavik::test::wine {
namespace {

const char* const kFolderName = "テスト プロジェクト";

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

// A React/TypeScript project made by the Linux binary's init in `dir`, with
// one production environment `name` at `domain` (no credentials in the
// settings), and its production package built by the Linux binary.
fs::path makeBuiltProject(const TempDir& tmp, const fs::path& dir, const std::string& name,
                          const std::string& domain) {
  writeFakePackageManagers(tmp.path / "bin", tmp.path / "npm.log", {"npm"});
  writeFakeNpx(tmp.path / "bin");
  fs::create_directories(dir);
  RunOptions options;
  options.dir = dir;
  options.env["PATH"] = (tmp.path / "bin").string() + ":" + std::getenv("PATH");
  options.env["FAKE_VITE_LOG"] = (tmp.path / "vite.log").string();
  const std::vector<std::string> init =
      std::vector<std::string>{"init", "--name", "sample"} + answerFlags("dev.example.com") +
      std::vector<std::string>{"--desktop", "--package-manager", "npm", "--username",
                               "u",         "--password",        "p",   "--no-create-dir"};
  RunResult r = runTavik(init, options);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  if (r.status != 0) return {};
  const fs::path settingsFile = dir / ".tavik/config.json";
  auto settings = nlohmann::ordered_json::parse(readText(settingsFile));
  settings["nimbase"]["prod"] = nlohmann::ordered_json::array({{{"name", name}, {"domain", domain}}});
  tmp.write(fs::relative(settingsFile, tmp.path).string(), settings.dump(2));
  r = runTavik({"build", "--mode", "prod", "--skip-version"}, options);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  if (r.status != 0) return {};
  return dir / "dist/Sample-prod-v1.0.0.zip";
}

// The users the stand-in saw uploading files.
std::vector<std::string> uploadUsers(const Standin& s) {
  std::vector<std::string> users;
  const nlohmann::json requests = s.getJson("/standin/requests.json");
  for (const auto& req : requests["requests"]) {
    if (req.contains("file")) users.push_back(req["user"].is_string() ? req["user"].get<std::string>() : "?");
  }
  return users;
}

// The credentials come from the environment (TAVIK_PROD_...), as on CI, and
// the CA file's folder is the second column; Japanese values arrive whole
// through the wide environment whatever the ANSI code page.
TEST(WineDeploy, ForceInstallsTheLinuxBuiltPackageIntoTheStandin) {
  if (!standinAvailable()) GTEST_SKIP() << "platform-standin not built";
  struct Case {
    const char* label;
    const char* user;
    const char* password;
    const char* caFolder;
    const char* environment;
  } cases[] = {
      {"plain values", "a", "b", "ca", "production"},
      {"Japanese values", "ユーザー", "秘密 パスワード", "証明書 フォルダ", "本番"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Standin standin({"--user", std::string(c.user) + ":" + c.password});
    TempDir tmp;
    const fs::path project = tmp.path / kFolderName;
    const fs::path package = makeBuiltProject(tmp, project, c.environment, standin.domain());
    ASSERT_FALSE(package.empty());
    ASSERT_TRUE(fs::exists(package));
    const fs::path ca = tmp.write(std::string(c.caFolder) + "/ca.pem", readText(standin.caFile));
    const std::string prodId =
        nlohmann::json::parse(readText(project / ".tavik/managed/loader.meta.json"))["pluginIds"]["prod"]
            .get<std::string>();

    RunOptions options;
    options.dir = project;
    options.env["NO_COLOR"] = "1";
    options.env["SSL_CERT_FILE"] = windowsPath(ca);
    options.env["TAVIK_PROD_USERNAME"] = c.user;
    options.env["TAVIK_PROD_PASSWORD"] = c.password;
    const RunResult r = runWindowsTavik({"deploy", "--force"}, options);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(lines(r.out), (std::vector<std::string>{
                                "→ パッケージ: dist\\Sample-prod-v1.0.0.zip", "→ プラグインをデプロイ中...",
                                "", std::string("✓ ") + c.environment, "  Plugin ID: " + prodId + " (v1.0.0)",
                                "", "✓ 1環境へのデプロイが完了しました"}))
        << r.out;
    // The stand-in installed it, uploaded by that user.
    const auto plugins = standin.getJson("/standin/plugins.json")["plugins"];
    ASSERT_EQ(plugins.size(), 1u) << plugins.dump();
    EXPECT_EQ(plugins[0]["pluginId"], prodId);
    EXPECT_EQ(plugins[0]["manifest"]["version"], "1.0.0");
    EXPECT_EQ(uploadUsers(standin), std::vector<std::string>{c.user});
  }
}

}  // namespace
}  // namespace tavik::test::wine
