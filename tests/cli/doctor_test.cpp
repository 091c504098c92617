// `tavik doctor` in small fixture folders, with stand-in `node` and package
// managers on PATH where a version or a failure must be simulated, and with
// the machine's own Node.js and npm.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "support/platform_standin.hpp"
#include "support/pty_session.hpp"
#include "support/tavik_runner.hpp"

namespace tavik::test {
namespace {

// Stand-in programs: each prints its version text and ends with its status.
struct Programs {
  TempDir dir;
  void add(const std::string& name, const std::string& version, int status = 0) const {
    auto path = dir.write(name, "#!/bin/sh\nprintf '%s\\n' '" + version + "'\necho noise >&2\nexit " +
                                    std::to_string(status) + "\n");
    ::chmod(path.c_str(), 0755);
  }
  // Only the stand-ins are found on PATH.
  RunOptions options(const fs::path& project) const {
    return {.dir = project, .env = {{"PATH", dir.path.string()}, {"NO_COLOR", "1"}}};
  }
};

const char* const kWarnSummary = "\n⚠ 警告があります。必要に応じて対応してください。\n";
const char* const kErrorSummary = "\n✗ 問題が検出されました。上記の内容を確認してください。\n";
const char* const kOkSummary = "\n✓ すべてのチェックに合格しました!\n";

// A P-256 key with its self-signed certificate for localhost (until 2126),
// and another key, which a run ended between the two writes would leave
// beside the old certificate.
const char* const kCertKey = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg4GCxTKESNprU2sre
3K1nxTksgZER19bkLd1F9Smbe7ShRANCAASPuYJg6CEKsumdkY7xGU/wYLPVr7Ek
1NcAtDN1usbs8LCkGAWpZKXQf0m0XYZa69E0gUDIFbuN0rImnQpggNhV
-----END PRIVATE KEY-----
)";
const char* const kCert = R"(-----BEGIN CERTIFICATE-----
MIIBgDCCASWgAwIBAgIUDM8ZnwHEUq4nPVlsB0HyE7Q2BAowCgYIKoZIzj0EAwIw
FDESMBAGA1UEAwwJbG9jYWxob3N0MCAXDTI2MTIxNTA1NTM1M1oYDzIxMjYxMTIx
MDU1MzUzWjAUMRIwEAYDVQQDDAlsb2NhbGhvc3QwWTATBgcqhkjOPQIBBggqhkjO
PQMBBwNCAASPuYJg6CEKsumdkY7xGU/wYLPVr7Ek1NcAtDN1usbs8LCkGAWpZKXQ
f0m0XYZa69E0gUDIFbuN0rImnQpggNhVo1MwUTAdBgNVHQ4EFgQUnWpXEbP1D8fZ
aPgqcP4XkinbdGkwHwYDVR0jBBgwFoAUnWpXEbP1D8fZaPgqcP4XkinbdGkwDwYD
VR0TAQH/BAUwAwEB/zAKBggqhkjOPQQDAgNJADBGAiEApZYvqszlARBIHHPrA7TT
laDpx+57GcCjfd6PRYS7oosCIQCCY/lhJdRv165SHepgEdcK6ZNO759NExy74tLd
Sjprbg==
-----END CERTIFICATE-----
)";
const char* const kOtherKey = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgv+/8lzEqE4eLFyxZ
wYv2nCANMuUNMePs4rjc//SXxEqhRANCAAQUgfx0hyLMIfab4OxHWfUHlAIH29UB
j8vBWz7OR2ICr46HLfqfT2DzoOOf1lZg/qVBeT9OFkoBoK7jnFa+Vp8L
-----END PRIVATE KEY-----
)";

// A project whose every check passes.
void layCompleteProject(const TempDir& project) {
  project.write(
      ".tavik/config.json",
      R"({"nimbase": {"dev": {"domain": "acme.nimbase.example"}}, "dev": {"entry": {"main": "/src/main/main.ts"}}})");
  project.write(".tavik/manifest.json", R"({"version": "1.0.0", "name": {"ja": "a", "en": "b"}})");
  project.write(".tavik/certs/localhost.pem", kCert);
  project.write(".tavik/certs/localhost-key.pem", kCertKey);
  project.write(".tavik/keys/private.dev.ppk", "dev");
  project.write(".tavik/keys/private.prod.ppk", "prod");
  project.write("src/main/main.ts", "");
  fs::create_directories(project.path / "node_modules");
}

TEST(Doctor, EmptyFolderPrintsEveryLineAndWarns) {
  Programs programs;
  programs.add("node", "v22.12.0");
  programs.add("npm", "10.9.0");
  TempDir project;
  auto r = runTavik({"doctor"}, programs.options(project.path));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "\n環境診断\n\n\n"
            "  ✓ Node.js: v22.12.0\n"
            "  ✓ パッケージマネージャー: npm 10.9.0\n"
            "  ⚠ HTTPS証明書: 未生成（tavik dev 初回実行時に生成されます）\n"
            "  ⚠ config.json: 未作成（tavik init を実行してください）\n" +
                std::string(kWarnSummary));
}

TEST(Doctor, NodeVersionsOutsideWhatViteNeedsWarn) {
  struct Case {
    std::string version;
    bool ok;
  };
  const Case cases[] = {
      {"v16.20.2", false},       {"v18.20.4", false},     {"v20.18.3", false}, {"v20.19.0", true},
      {"v20.20.2", true},        {"v21.7.3", false},      {"v22.11.0", false}, {"v22.12.0", true},
      {"v24.1.0", true},         {"v23.0.0-rc.1", false}, {"v22", false},      {"22.12.0", false},
      {"something else", false},
  };
  TempDir project;
  layCompleteProject(project);
  for (const auto& c : cases) {
    Programs programs;
    programs.add("node", c.version);
    programs.add("npm", "10.9.0");
    auto r = runTavik({"doctor"}, programs.options(project.path));
    EXPECT_EQ(r.status, 0) << c.version;
    const std::string line =
        c.ok ? "  ✓ Node.js: " + c.version + "\n"
             : "  ⚠ Node.js: " + c.version + " (v20.19以上 または v22.12以上が必要です)\n";
    EXPECT_NE(r.out.find(line), std::string::npos) << c.version << "\n" << r.out;
    EXPECT_TRUE(r.out.ends_with(c.ok ? kOkSummary : kWarnSummary)) << r.out;
  }
}

TEST(Doctor, MissingOrFailingProgramsAreErrors) {
  TempDir project;
  layCompleteProject(project);
  {
    Programs programs;  // no node at all
    programs.add("npm", "10.9.0");
    auto r = runTavik({"doctor"}, programs.options(project.path));
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("  ✗ Node.js: インストールされていません\n"), std::string::npos) << r.out;
    EXPECT_TRUE(r.out.ends_with(kErrorSummary)) << r.out;
    EXPECT_EQ(r.err, "");
  }
  {
    Programs programs;
    programs.add("node", "v22.12.0", 1);
    programs.add("npm", "10.9.0", 3);
    auto r = runTavik({"doctor"}, programs.options(project.path));
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("  ✗ Node.js: インストールされていません\n"
                         "  ✗ パッケージマネージャー: npm がインストールされていません\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.err, "");  // the programs' own error output is not shown
  }
}

TEST(Doctor, ProjectFilesGiveTheirLines) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> files;  // a value "<dir>" makes a folder
    std::vector<std::string> lines;            // expected, in this order
    std::vector<std::string> absent;
    const char* summary;
  };
  const Case cases[] = {
      {"complete project",
       {},
       {"  ✓ HTTPS証明書: 生成済み\n  ✓ config.json: 正常\n  ✓ manifest.json: v1.0.0\n  ✓ 秘密鍵: "
        "開発用・本番用ともに存在\n"},
       {},
       kOkSummary},
      {"yarn lock file", {{"yarn.lock", ""}}, {"  ✓ パッケージマネージャー: yarn 1.22.19\n"}, {}, kOkSummary},
      {"pnpm not installed",
       {{"pnpm-lock.yaml", ""}},
       {"  ✗ パッケージマネージャー: pnpm がインストールされていません\n"},
       {},
       kErrorSummary},
      {"only the certificate",
       {{".tavik/certs/localhost-key.pem", "<none>"}},
       {"  ✗ HTTPS証明書: 証明書ファイルが不完全です\n"},
       {},
       kErrorSummary},
      {"a key that is not the certificate's",
       {{".tavik/certs/localhost-key.pem", kOtherKey}},
       {"  ✗ HTTPS証明書: 秘密鍵と証明書が一致しません（tavik dev で生成し直されます）\n"},
       {},
       kErrorSummary},
      {"a certificate that is no PEM",
       {{".tavik/certs/localhost.pem", "cert"}},
       {"  ✗ HTTPS証明書: 秘密鍵と証明書が一致しません（tavik dev で生成し直されます）\n"},
       {},
       kErrorSummary},
      {"settings without domain and entry",
       {{".tavik/config.json", R"({"dev": {"origin": "https://localhost:3000"}})"}},
       {"  ⚠ config.json: 開発ドメイン未設定, mainエントリー未設定\n"},
       {},
       kWarnSummary},
      {"settings without entry",
       {{".tavik/config.json", R"({"nimbase": {"dev": {"domain": "d.example"}}})"}},
       {"  ⚠ config.json: mainエントリー未設定\n"},
       {},
       kWarnSummary},
      {"password of the development environment in the settings",
       {{".tavik/config.json",
         R"({"nimbase": {"dev": {"domain": "d.example", "auth": {"username": "u", "password": "hunter2"}}},
             "dev": {"entry": {"main": "/src/main/main.ts"}}})"}},
       {"  ✗ config.json: パスワードが平文で保存されています（tavik upgrade で資格情報ストアまたは .env "
        "に移動してください）\n"},
       {"hunter2"},
       kErrorSummary},
      {"password of a production environment in the settings",
       {{".tavik/config.json",
         R"({"nimbase": {"dev": {"domain": "d.example"}, "prod": [{"name": "p", "domain": "p.example",
             "auth": {"username": "v", "password": "s3cret"}}]}, "dev": {"entry": {"main": "/m.ts"}}})"}},
       {"  ✗ config.json: パスワードが平文で保存されています"},
       {"s3cret"},
       kErrorSummary},
      {"broken settings",
       {{".tavik/config.json", "{"}},
       {"  ✗ config.json: 読み込みエラー: "},
       {},
       kErrorSummary},
      {"numeric version",
       {{".tavik/manifest.json", R"({"version": 2, "name": "x"})"}},
       {"  ✓ manifest.json: v2\n"},
       {},
       kOkSummary},
      {"no name or version",
       {{".tavik/manifest.json", R"({"type": "APP"})"}},
       {"  ⚠ manifest.json: version未設定, name未設定\n"},
       {},
       kWarnSummary},
      {"null name",
       {{".tavik/manifest.json", R"({"version": "1.0.0", "name": null})"}},
       {"  ⚠ manifest.json: name未設定\n"},
       {},
       kWarnSummary},
      {"manifest is no object",
       {{".tavik/manifest.json", "[1]"}},
       {"  ✗ manifest.json: JSONパースエラー\n"},
       {},
       kErrorSummary},
      {"manifest is no JSON",
       {{".tavik/manifest.json", "{\"version\""}},
       {"  ✗ manifest.json: JSONパースエラー\n"},
       {},
       kErrorSummary},
      {"manifest unreadable",
       {{".tavik/manifest.json", "<dir>"}},
       {"  ✗ manifest.json: 読み込みエラー\n"},
       {},
       kErrorSummary},
      {"no manifest",
       {{".tavik/manifest.json", "<none>"}},
       {"  ✓ config.json: 正常\n  ✗ manifest.json: 未作成\n  ✓ 秘密鍵"},
       {},
       kErrorSummary},
      {"only the production key",
       {{".tavik/keys/private.dev.ppk", "<none>"}},
       {"  ⚠ 秘密鍵: 開発用が未生成\n"},
       {},
       kWarnSummary},
      {"only the development key",
       {{".tavik/keys/private.prod.ppk", "<none>"}},
       {"  ⚠ 秘密鍵: 本番用が未生成\n"},
       {},
       kWarnSummary},
      {"no keys",
       {{".tavik/keys/private.dev.ppk", "<none>"}, {".tavik/keys/private.prod.ppk", "<none>"}},
       {"  ⚠ 秘密鍵: 未生成（tavik dev または build 時に生成されます）\n"},
       {},
       kWarnSummary},
      {"no settings, no manifest, no keys",
       {{".tavik/config.json", "<none>"},
        {".tavik/manifest.json", "<none>"},
        {".tavik/keys/private.dev.ppk", "<none>"},
        {".tavik/keys/private.prod.ppk", "<none>"}},
       {"  ⚠ config.json: 未作成（tavik init を実行してください）\n\n"},
       {"manifest.json", "秘密鍵"},
       kWarnSummary},
      {"packages not installed",
       {{"node_modules", "<none>"}},
       {"  ✗ 依存パッケージ: node_modules がありません（npm install を実行してください）\n"},
       {},
       kErrorSummary},
      {"packages not installed, yarn by its lock file",
       {{"node_modules", "<none>"}, {"yarn.lock", ""}},
       {"  ✗ 依存パッケージ: node_modules がありません（yarn install を実行してください）\n"},
       {},
       kErrorSummary},
      {"packages installed",
       {},
       {"  ✓ 秘密鍵: 開発用・本番用ともに存在\n  ✓ 依存パッケージ: インストール済み\n  ✓ エントリーファイル: "
        "存在\n  - 開発環境の認証: 認証情報が設定されていないため確認しません（tavik dev "
        "を端末で実行すると入力できます）\n\n"},
       {"(設定)"},
       kOkSummary},
      {"configured package manager found",
       {{".tavik/config.json",
         R"({"nimbase": {"dev": {"domain": "d.example"}}, "dev": {"entry": {"main": "/src/main/main.ts"}},
             "packageManager": "bun"})"}},
       {"  ✓ 依存パッケージ: インストール済み\n  ✓ パッケージマネージャー (設定): bun\n"},
       {},
       kOkSummary},
      {"configured package manager not on the search path",
       {{".tavik/config.json",
         R"({"nimbase": {"dev": {"domain": "d.example"}}, "dev": {"entry": {"main": "/src/main/main.ts"}},
             "packageManager": "pnpm"})"},
        {"node_modules", "<none>"}},
       {"  ✓ パッケージマネージャー: npm 1.22.19\n",
        "  ✗ 依存パッケージ: node_modules がありません（pnpm install を実行してください）\n"
        "  ✗ パッケージマネージャー (設定): pnpm が見つかりません (PATH)（corepack enable "
        "で使えるようになります）\n"},
       {},
       kErrorSummary},
      {"configured package manager unknown",
       {{".tavik/config.json",
         R"({"nimbase": {"dev": {"domain": "d.example"}}, "dev": {"entry": {"main": "/src/main/main.ts"}},
             "packageManager": "deno"})"}},
       {"  ✗ パッケージマネージャー (設定): deno が見つかりません (PATH)\n"},
       {},
       kErrorSummary},
      {"main entry file missing",
       {{"src/main/main.ts", "<none>"}},
       {"  ✗ エントリーファイル: 見つかりません: /src/main/main.ts\n"},
       {},
       kErrorSummary},
      {"both entry files missing",
       {{".tavik/config.json",
         R"({"nimbase": {"dev": {"domain": "d.example"}},
             "dev": {"entry": {"main": "/src/main/main.tsx", "config": "/src/config/main.tsx"}}})"}},
       {"  ✗ エントリーファイル: 見つかりません: /src/main/main.tsx, /src/config/main.tsx\n"},
       {},
       kErrorSummary},
      {"config entry missing, main there",
       {{".tavik/config.json",
         R"({"nimbase": {"dev": {"domain": "d.example"}},
             "dev": {"entry": {"main": "/src/main/main.ts", "config": "/src/config/main.ts"}}})"}},
       {"  ✗ エントリーファイル: 見つかりません: /src/config/main.ts\n"},
       {},
       kErrorSummary},
      {"no settings, no project rows",
       {{".tavik/config.json", "<none>"}, {"node_modules", "<none>"}, {"src/main/main.ts", "<none>"}},
       {"  ⚠ config.json: 未作成（tavik init を実行してください）\n"},
       {"依存パッケージ", "エントリーファイル"},
       kWarnSummary},
      {"no settings, keys still checked",
       {{".tavik/config.json", "<none>"}, {".tavik/keys/private.prod.ppk", "<none>"}},
       {"  ⚠ config.json: 未作成（tavik init を実行してください）\n  ✓ manifest.json: v1.0.0\n  ⚠ 秘密鍵: "
        "本番用が未生成\n"},
       {},
       kWarnSummary},
  };
  for (const auto& c : cases) {
    Programs programs;
    programs.add("node", "v20.19.0");
    for (const char* pm : {"npm", "yarn", "bun"}) programs.add(pm, "1.22.19");
    TempDir project;
    layCompleteProject(project);
    for (const auto& [path, content] : c.files) {
      fs::remove(project.path / path);
      if (content == "<dir>") {
        fs::create_directories(project.path / path);
      } else if (content != "<none>") {
        project.write(path, content);
      }
    }
    auto r = runTavik({"doctor"}, programs.options(project.path));
    EXPECT_EQ(r.status, 0) << c.name;
    size_t at = 0;
    for (const auto& line : c.lines) {
      size_t found = r.out.find(line, at);
      EXPECT_NE(found, std::string::npos) << c.name << ": " << line << "\n" << r.out;
      if (found != std::string::npos) at = found;
    }
    for (const auto& text : c.absent)
      EXPECT_EQ(r.out.find(text), std::string::npos) << c.name << "\n" << r.out;
    EXPECT_TRUE(r.out.ends_with(c.summary)) << c.name << "\n" << r.out;
  }
}

// Quiet: the failing checks and the warnings, without title, blank lines or
// summary; nothing at all when every check passes.
TEST(Doctor, QuietShowsTheFailingChecksAndTheWarnings) {
  Programs programs;
  programs.add("node", "v22.12.0");
  programs.add("npm", "10.9.0");
  TempDir project;
  layCompleteProject(project);
  auto r = runTavik({"doctor", "-q"}, programs.options(project.path));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  TempDir empty;  // warnings only
  auto w = runTavik({"-q", "doctor"}, programs.options(empty.path));
  EXPECT_EQ(w.status, 0);
  EXPECT_EQ(w.out,
            "  ⚠ HTTPS証明書: 未生成（tavik dev 初回実行時に生成されます）\n"
            "  ⚠ config.json: 未作成（tavik init を実行してください）\n");
  fs::remove(project.path / "node_modules");
  fs::remove(project.path / ".tavik/keys/private.dev.ppk");  // a warning
  project.write(".tavik/certs/localhost-key.pem", "");
  fs::remove(project.path / ".tavik/certs/localhost.pem");
  auto e = runTavik({"doctor", "--quiet"}, programs.options(project.path));
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.out,
            "  ✗ HTTPS証明書: 証明書ファイルが不完全です\n"
            "  ⚠ 秘密鍵: 開発用が未生成\n"
            "  ✗ 依存パッケージ: node_modules がありません（npm install を実行してください）\n");
}

// --json names each check by a stable id beside its label, and says whether
// every check passed; the exit status stays 0 whatever it found.
TEST(Doctor, JsonNamesChecksByStableIds) {
  Programs programs;
  programs.add("node", "v22.12.0");
  programs.add("npm", "10.9.0");
  TempDir project;
  layCompleteProject(project);
  auto r = runTavik({"doctor", "--json"}, programs.options(project.path));
  EXPECT_EQ(r.status, 0) << r.err;
  const auto doc = nlohmann::json::parse(r.out);
  std::vector<std::string> ids;
  for (const auto& check : doc["checks"]) ids.push_back(check["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"node", "package-manager", "certificate", "settings", "manifest",
                                           "keys", "dependencies", "entries", "credentials"}))
      << r.out;
  EXPECT_EQ(doc["checks"][0],
            (nlohmann::json{{"id", "node"}, {"name", "Node.js"}, {"status", "ok"}, {"message", "v22.12.0"}}));
  EXPECT_EQ(doc["ok"], true) << r.out;
  fs::remove(project.path / "node_modules");
  auto failing = runTavik({"doctor", "--json"}, programs.options(project.path));
  EXPECT_EQ(failing.status, 0);
  EXPECT_EQ(nlohmann::json::parse(failing.out)["ok"], false) << failing.out;
}

// The development credentials are tried against the platform: accepted,
// refused (an error naming the user), none to try, no domain, or a platform
// that cannot be reached (skipped with a note). Nothing is installed.
TEST(Doctor, TriesTheDevelopmentCredentials) {
  if (!standinAvailable()) GTEST_SKIP() << "platform-standin not built";
  Standin standin;  // user a, password b
  Programs programs;
  programs.add("node", "v22.12.0");
  programs.add("npm", "10.9.0");
  struct Case {
    std::string name;
    std::string domain;
    std::string dotenv;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"accepted", standin.domain(), "TAVIK_USERNAME=a\nTAVIK_PASSWORD=b\n",
       "  ✓ 開発環境の認証: " + standin.domain() + " のユーザー a で認証できます\n"},
      {"refused", standin.domain(), "TAVIK_USERNAME=a\nTAVIK_PASSWORD=wrong\n",
       "  ✗ 開発環境の認証: " + standin.domain() +
           " がユーザー a の認証情報を拒否しました（tavik config で入力し直してください）\n"},
      {"no credentials", standin.domain(), "",
       "  - 開発環境の認証: 認証情報が設定されていないため確認しません（tavik dev "
       "を端末で実行すると入力できます）\n"},
      {"no domain", "", "TAVIK_USERNAME=a\nTAVIK_PASSWORD=b\n",
       "  - 開発環境の認証: 開発ドメインが未設定のため確認しません\n"},
      {"nothing listening", "localhost:1", "TAVIK_USERNAME=a\nTAVIK_PASSWORD=b\n",
       "  - 開発環境の認証: localhost:1 に接続できないため確認しません: Post "
       "\"https://localhost:1/n/v1/file.json\": "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir project;
    layCompleteProject(project);
    project.write(".tavik/config.json", R"({"nimbase": {"dev": {"domain": ")" + c.domain +
                                            R"("}}, "dev": {"entry": {"main": "/src/main/main.ts"}}})");
    if (!c.dotenv.empty()) project.write(".env", c.dotenv);
    RunOptions o = programs.options(project.path);
    o.env["SSL_CERT_FILE"] = standin.caFile.string();
    auto r = runTavik({"doctor"}, o);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
  }
  EXPECT_TRUE(standin.getJson("/standin/plugins.json")["plugins"].empty());
}

// Every process whose command line holds `marker` as an argument.
int processesWith(const std::string& marker) {
  int found = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string args;
    try {
      args = readText(entry.path() / "cmdline");
    } catch (...) {
      continue;
    }
    if (args.find(std::string("\0", 1) + marker + std::string("\0", 1)) != std::string::npos) ++found;
  }
  return found;
}

// A program that never answers is ended after the probe's time limit and its
// line is an error; the other checks still run. The package manager below
// ignores SIGTERM, so only the kill after the grace period ends it.
TEST(Doctor, ProgramsThatDoNotAnswerAreEndedAndReported) {
  TempDir project;
  layCompleteProject(project);
  Programs programs;
  const std::string marker = "4711" + std::to_string(::getpid());
  auto node = programs.dir.write("node", "#!/bin/sh\nexec /bin/sleep " + marker + "\n");
  auto npm = programs.dir.write("npm", "#!/bin/sh\ntrap '' TERM\n/bin/sleep " + marker + "\n");
  ::chmod(node.c_str(), 0755);
  ::chmod(npm.c_str(), 0755);

  const auto started = std::chrono::steady_clock::now();
  auto r = runTavik({"doctor"}, programs.options(project.path));
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("  ✗ Node.js: node --version が 5 秒以内に応答しません\n"
                       "  ✗ パッケージマネージャー: npm --version が 5 秒以内に応答しません\n"
                       "  ✓ HTTPS証明書: 生成済み\n"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(r.out.ends_with(kErrorSummary)) << r.out;
  EXPECT_LT(took, std::chrono::seconds(60)) << "the probes were waited for without a limit";
  EXPECT_EQ(processesWith(marker), 0) << "a probe was left running";
}

// Texts from the project's files and from the probed programs reach the
// terminal with their control characters escaped; printable text, Japanese
// included, stays as it is.
TEST(Doctor, ControlCharactersAreShownEscaped) {
  struct Case {
    std::string name;
    std::string manifestVersion;  // a JSON string literal
    std::string nodeOutput;       // printf format
    std::string line;             // expected
  } cases[] = {
      {"clear screen and window title in the manifest", R"("1.0\u001b[2J\u001b]0;owned\u0007")", "v22.12.0",
       "  ✓ manifest.json: v1.0\\u001b[2J\\u001b]0;owned\\u0007\n"},
      {"Japanese kept, C1 and bidirectional controls escaped", R"("版２\u009b31m右\u202e左\r改行\n")",
       "v22.12.0", "  ✓ manifest.json: v版２\\u009b31m右\\u202e左\\u000d改行\\u000a\n"},
      {"node's output with an escape and a byte of broken UTF-8", R"("1.0.0")", "v16.20.2\\033[31m\\233x",
       "  ⚠ Node.js: v16.20.2\\u001b[31m\\x9bx (v20.19以上 または v22.12以上が必要です)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir project;
    layCompleteProject(project);
    project.write(".tavik/manifest.json", R"({"version": )" + c.manifestVersion + R"(, "name": "n"})");
    Programs programs;
    programs.add("npm", "10.9.0");
    auto node = programs.dir.write("node", "#!/bin/sh\nprintf '" + c.nodeOutput + "\\n'\n");
    ::chmod(node.c_str(), 0755);
    auto r = runTavik({"doctor"}, programs.options(project.path));
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
    for (char ch : r.out) {
      const auto byte = static_cast<unsigned char>(ch);
      EXPECT_TRUE(byte == '\n' || byte >= 0x20) << "control byte " << int(byte) << " in\n" << r.out;
    }
    EXPECT_EQ(r.out.find("\xc2\x9b"), std::string::npos);
    EXPECT_EQ(r.out.find("\xe2\x80\xae"), std::string::npos);
  }
}

TEST(Doctor, TheMachinesNodeAndNpmWithColouredMarksOnATerminal) {
  auto node = runProgram("node", {"--version"});
  auto npm = runProgram("npm", {"--version"});
  if (node.status != 0 || npm.status != 0) GTEST_SKIP() << "node and npm are needed";
  auto trim = [](std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
  };
  TempDir project;
  layCompleteProject(project);
  PtySession s(TAVIK_BINARY, {"doctor"}, {.dir = project.path.string(), .unsetEnv = {"NO_COLOR"}});
  EXPECT_TRUE(s.expect("秘密鍵"));
  EXPECT_EQ(s.wait(), 0);
  const std::string green = "\x1b[38;5;42m✓\x1b[0m";
  EXPECT_NE(s.output().find("  " + green + " Node.js: " + trim(node.out) + "\r\n"), std::string::npos)
      << s.output();
  EXPECT_NE(s.output().find("  " + green + " パッケージマネージャー: npm " + trim(npm.out) + "\r\n"),
            std::string::npos)
      << s.output();
  EXPECT_NE(s.output().find(green + " すべてのチェックに合格しました!"), std::string::npos) << s.output();
}

}  // namespace
}  // namespace tavik::test
