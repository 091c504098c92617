// `tavik doctor`: the checks of the machine and the project in the current
// folder, one line each, and a summary. Changes nothing, asks nothing, and
// ends with success whatever it finds.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/certificate_hint.hpp"
#include "commands/credential_check.hpp"
#include "commands/handlers.hpp"
#include "formats/json_reader.hpp"
#include "formats/json_writer.hpp"
#include "generator/cert.hpp"
#include "generator/vite_versions.hpp"
#include "nimbase/client.hpp"
#include "project/manifest_file.hpp"
#include "project/package_manager.hpp"
#include "project/paths.hpp"
#include "prompt/checks.hpp"
#include "settings/config.hpp"
#include "settings/credentials.hpp"
#include "settings/env.hpp"
#include "sys/files/file_status.hpp"
#include "sys/files/files.hpp"
#include "sys/host/wide.hpp"
#include "sys/process/process.hpp"
#include "sys/try.hpp"
#include "ui/console.hpp"
#include "ui/styles.hpp"

namespace tavik::commands {
namespace {

namespace fs = std::filesystem;

// kSkipped: the check could not be made here (no domain, offline); a note says why.
enum class CheckStatus { kOk, kWarn, kError, kSkipped };

struct CheckResult {
  std::string id;    // stable, for scripts: "node", "package-manager", ...
  std::string name;  // the label of the line
  CheckStatus status;
  std::string message;
};

// How long one probe of a program may take; a program still running then is
// ended, and its check reports that it did not answer.
constexpr std::chrono::seconds kProbeTimeout{5};

// What `<program> --version` gave: its trimmed standard output, or nothing
// when the program cannot be started or fails; `timedOut` when it did not end
// within kProbeTimeout.
struct Probe {
  std::optional<std::string> version;
  bool timedOut = false;
};

Probe versionOutput(const std::string& program) {
  auto cancel = sys::openCancelRequest();
  if (!cancel) return {};
  auto child = sys::start({program, {"--version"}, "", {}, sys::Output::kCapture, false});
  if (!child) return {};
  std::mutex mutex;
  std::condition_variable changed;
  bool ended = false;
  bool timedOut = false;
  std::thread timer([&] {
    std::unique_lock lock(mutex);
    if (changed.wait_for(lock, kProbeTimeout, [&] { return ended; })) return;
    timedOut = true;
    sys::requestCancel(*cancel);
  });
  auto finished = sys::finish(*child, &*cancel);
  {
    std::lock_guard lock(mutex);
    ended = true;
  }
  changed.notify_one();
  timer.join();
  if (timedOut) return {std::nullopt, true};
  if (!finished) return {};
  return {prompt::trimSpace(finished->out), false};
}

std::string noAnswer(const std::string& program) {
  return fmt::format("{} --version が {} 秒以内に応答しません", program, kProbeTimeout.count());
}

CheckResult checkNodeVersion() {
  auto probe = versionOutput("node");
  if (probe.timedOut) return {"node", "Node.js", CheckStatus::kError, noAnswer("node")};
  if (!probe.version) return {"node", "Node.js", CheckStatus::kError, "インストールされていません"};
  const std::string& version = *probe.version;
  if (generator::isSupportedNodeVersion(version)) return {"node", "Node.js", CheckStatus::kOk, version};
  return {"node", "Node.js", CheckStatus::kWarn,
          fmt::format("{} ({})", version, generator::kSupportedNodeVersionsHint)};
}

CheckResult checkPackageManager(const fs::path& root) {
  const std::string manager(project::name(settings::detectPackageManager(root)));
  auto probe = versionOutput(manager);
  if (probe.timedOut)
    return {"package-manager", "パッケージマネージャー", CheckStatus::kError, noAnswer(manager)};
  if (!probe.version) {
    return {"package-manager", "パッケージマネージャー", CheckStatus::kError,
            fmt::format("{} がインストールされていません", manager)};
  }
  return {"package-manager", "パッケージマネージャー", CheckStatus::kOk,
          fmt::format("{} {}", manager, *probe.version)};
}

CheckResult checkCertificates(const fs::path& root) {
  const bool cert = sys::fileStatus(root / project::kCertFile).has_value();
  const bool key = sys::fileStatus(root / project::kCertKeyFile).has_value();
  if (cert && key) {
    if (!generator::keyMatchesCert(root / project::kCertKeyFile, root / project::kCertFile))
      return {"certificate", "HTTPS証明書", CheckStatus::kError,
              "秘密鍵と証明書が一致しません（tavik dev で生成し直されます）"};
    return {"certificate", "HTTPS証明書", CheckStatus::kOk, "生成済み"};
  }
  if (!cert && !key)
    return {"certificate", "HTTPS証明書", CheckStatus::kWarn, "未生成（tavik dev 初回実行時に生成されます）"};
  return {"certificate", "HTTPS証明書", CheckStatus::kError, "証明書ファイルが不完全です"};
}

// Whether the browsers trust the dev certificate without a question: the
// user's local certificate authority (`tavik trust`) issued it. Only once
// there is one, and only for a project with a certificate.
std::optional<CheckResult> checkCertificateTrust(const fs::path& root) {
  if (certificateOrphaned(root)) {
    return CheckResult{"certificate-trust", "証明書の信頼", CheckStatus::kWarn,
                       "発行したローカル認証局が削除されています（tavik trust で発行し直してください）"};
  }
  auto ca = generator::localCaLocation();
  if (!ca || !generator::hasLocalCa(*ca) || !sys::fileStatus(root / project::kCertFile).has_value())
    return std::nullopt;
  const char* name = "証明書の信頼";
  if (generator::isCertIssuedBy(root, *ca))
    return CheckResult{"certificate-trust", name, CheckStatus::kOk, "ローカル認証局が発行（信頼済み）"};
  return CheckResult{"certificate-trust", name, CheckStatus::kWarn,
                     "ローカル認証局の発行ではありません（tavik trust で発行し直せます）"};
}

// The applicable texts, in order, joined by ", ".
std::string joined(const std::vector<std::string_view>& texts) {
  std::string out;
  for (auto t : texts) {
    if (!out.empty()) out += ", ";
    out += t;
  }
  return out;
}

// The settings file decoded as the settings loader does, without asking the
// credential store for passwords: the diagnosis only looks.
sys::Result<settings::Config> readSettings(const fs::path& root) {
  TAVIK_TRY_ASSIGN(auto text, sys::readFile(root / project::kConfigFile, sys::kMaxProjectFileBytes));
  return settings::decodeConfig(text);
}

CheckResult checkSettings(const fs::path& root, const sys::Result<settings::Config>& settings) {
  if (sys::isMissing(root / project::kConfigFile)) {
    return {"settings", "config.json", CheckStatus::kWarn, "未作成（tavik init を実行してください）"};
  }
  if (!settings)
    return {"settings", "config.json", CheckStatus::kError, "読み込みエラー: " + settings.error().text()};
  bool holdsPassword = !settings->nimbase.dev.auth.password.empty();
  for (const auto& prod : settings->nimbase.prod)
    holdsPassword = holdsPassword || !prod.auth.password.empty();
  if (holdsPassword) {
    return {
        "settings", "config.json", CheckStatus::kError,
        "パスワードが平文で保存されています（tavik upgrade で資格情報ストアまたは .env に移動してください）"};
  }
  std::vector<std::string_view> unset;
  if (settings->nimbase.dev.domain.empty()) unset.push_back("開発ドメイン未設定");
  if (settings->dev.entry.main.empty()) unset.push_back("mainエントリー未設定");
  if (!unset.empty()) return {"settings", "config.json", CheckStatus::kWarn, joined(unset)};
  return {"settings", "config.json", CheckStatus::kOk, "正常"};
}

// A JSON value as a line shows it: a text as it stands, anything else in JSON
// form (numbers in their shortest form).
std::string valueText(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  return formats::writeJson(value);
}

std::optional<CheckResult> checkManifest(const fs::path& root, bool hasSettings) {
  const fs::path file = root / project::kManifestFile;
  if (sys::isMissing(file)) {
    if (!hasSettings) return std::nullopt;
    return CheckResult{"manifest", "manifest.json", CheckStatus::kError, "未作成"};
  }
  auto text = sys::readFile(file, sys::kMaxProjectFileBytes);
  if (!text) return CheckResult{"manifest", "manifest.json", CheckStatus::kError, "読み込みエラー"};
  auto parsed = project::decodeManifest(*text);
  if (!parsed) {
    return CheckResult{"manifest", "manifest.json", CheckStatus::kError, "JSONパースエラー"};
  }
  nlohmann::json& document = *parsed;
  auto given = [&](const char* key) {
    auto it = document.find(key);
    return it != document.end() && !it->is_null();
  };
  std::vector<std::string_view> unset;
  if (!given("version")) unset.push_back("version未設定");
  if (!given("name")) unset.push_back("name未設定");
  if (!unset.empty()) return CheckResult{"manifest", "manifest.json", CheckStatus::kWarn, joined(unset)};
  return CheckResult{"manifest", "manifest.json", CheckStatus::kOk, "v" + valueText(document["version"])};
}

std::optional<CheckResult> checkKeys(const fs::path& root, bool hasSettings) {
  const bool dev = sys::fileStatus(root / project::kDevKeyFile).has_value();
  const bool prod = sys::fileStatus(root / project::kProdKeyFile).has_value();
  if (dev && prod) return CheckResult{"keys", "秘密鍵", CheckStatus::kOk, "開発用・本番用ともに存在"};
  if (prod) return CheckResult{"keys", "秘密鍵", CheckStatus::kWarn, fmt::format("{}が未生成", "開発用")};
  if (dev) return CheckResult{"keys", "秘密鍵", CheckStatus::kWarn, fmt::format("{}が未生成", "本番用")};
  if (!hasSettings) return std::nullopt;
  return CheckResult{"keys", "秘密鍵", CheckStatus::kWarn,
                     "未生成（tavik dev または build 時に生成されます）"};
}

// The project's packages: node_modules is there once the package manager has
// installed them.
CheckResult checkDependencies(const fs::path& root, const std::string& manager) {
  std::error_code ec;
  if (fs::is_directory(root / project::kNodeModulesDir, ec)) {
    return {"dependencies", "依存パッケージ", CheckStatus::kOk, "インストール済み"};
  }
  return {"dependencies", "依存パッケージ", CheckStatus::kError,
          fmt::format("node_modules がありません（{} install を実行してください）", manager)};
}

// The package manager the settings name, looked up on the search path; no
// result when they name none (the lock files decide then, checked above).
std::optional<CheckResult> checkConfiguredPackageManager(const settings::Config& settings) {
  const std::string& manager = settings.packageManager;
  if (manager.empty()) return std::nullopt;
  const char* kId = "configured-package-manager";
  const char* name = "パッケージマネージャー (設定)";
  if (auto found = sys::lookPath(manager)) return CheckResult{kId, name, CheckStatus::kOk, manager};
  const auto parsed = project::parsePackageManager(manager);
  const bool corepack = parsed == project::PackageManager::kPnpm || parsed == project::PackageManager::kYarn;
  return CheckResult{kId, name, CheckStatus::kError,
                     fmt::format("{} が見つかりません (PATH){}", manager,
                                 corepack ? "（corepack enable で使えるようになります）" : "")};
}

// The entry files the settings name (those that are set), under the project.
std::optional<CheckResult> checkEntries(const fs::path& root, const settings::Config& settings) {
  std::vector<std::string_view> absent;
  bool any = false;
  for (const std::string* entry : {&settings.dev.entry.main, &settings.dev.entry.config}) {
    if (entry->empty()) continue;
    any = true;
    if (!sys::fileStatus(root / sys::pathFromUtf8(*entry).relative_path()).has_value())
      absent.push_back(*entry);
  }
  if (!any) return std::nullopt;
  if (absent.empty()) return CheckResult{"entries", "エントリーファイル", CheckStatus::kOk, "存在"};
  return CheckResult{"entries", "エントリーファイル", CheckStatus::kError,
                     "見つかりません: " + joined(absent)};
}

// Whether the development environment accepts the credentials the commands
// would send (.env or the environment, else the settings' user name with the
// password in the credential store): one request that changes nothing,
// limited to a few seconds. Skipped without a domain or credentials, and
// when the platform cannot be reached.
CheckResult checkDevCredentials(const fs::path& root, const settings::Config& settings) {
  const char* id = "credentials";
  const char* name = "開発環境の認証";
  const std::string& domain = settings.nimbase.dev.domain;
  if (domain.empty()) return {id, name, CheckStatus::kSkipped, "開発ドメインが未設定のため確認しません"};
  std::string username = settings.nimbase.dev.auth.username;
  std::string password = settings.nimbase.dev.auth.password;
  if (auto env = settings::peekEnv(root); env && settings::hasAuth(*env)) {
    username = env->username;
    password = env->password;
  } else if (!username.empty() && password.empty()) {
    password = settings::lookUpCredentialsOrNothing(domain, username).value_or("");
  }
  if (username.empty() || password.empty()) {
    return {id, name, CheckStatus::kSkipped,
            "認証情報が設定されていないため確認しません（tavik dev を端末で実行すると入力できます）"};
  }
  nimbase::Client client = nimbase::newClient(domain, username, password);
  auto checked = nimbase::checkCredentials(client, kCredentialCheckLimit);
  if (checked)
    return {id, name, CheckStatus::kOk, fmt::format("{} のユーザー {} で認証できます", domain, username)};
  if (nimbase::failureOf(checked.error()) == nimbase::Failure::kUnauthorized) {
    return {id, name, CheckStatus::kError,
            fmt::format("{} がユーザー {} の認証情報を拒否しました（tavik config で入力し直してください）",
                        domain, username)};
  }
  if (nimbase::failureOf(checked.error()) == nimbase::Failure::kTlsFailed) {
    return {
        id, name, CheckStatus::kWarn,
        fmt::format("{} のサーバー証明書を検証できません（SSL_CERT_FILE で認証局を指定できます）", domain)};
  }
  return {id, name, CheckStatus::kSkipped,
          fmt::format("{} に接続できないため確認しません: {}", domain, checked.error().text())};
}

// Settings, manifest and keys: one to three results, in that order; then,
// for a project whose settings load, its packages, the package manager its
// settings name and its entry files.
std::vector<CheckResult> checkConfigFiles(const fs::path& root) {
  const auto settings = readSettings(root);
  std::vector<CheckResult> results{checkSettings(root, settings)};
  const bool hasSettings = sys::fileStatus(root / project::kConfigFile).has_value();
  if (auto manifest = checkManifest(root, hasSettings)) results.push_back(*manifest);
  if (auto keys = checkKeys(root, hasSettings)) results.push_back(*keys);
  if (!settings) return results;
  results.push_back(checkDependencies(root, settings::getPackageManager(*settings, root)));
  if (auto manager = checkConfiguredPackageManager(*settings)) results.push_back(*manager);
  if (auto entries = checkEntries(root, *settings)) results.push_back(*entries);
  results.push_back(checkDevCredentials(root, *settings));
  return results;
}

std::string mark(CheckStatus status) {
  switch (status) {
    case CheckStatus::kSkipped:
      return ui::render(ui::kWarningStyle, "-");
    case CheckStatus::kOk:
      return ui::render(ui::kSuccessStyle, "✓");
    case CheckStatus::kWarn:
      return ui::render(ui::kWarningStyle, "⚠");
    case CheckStatus::kError:
      break;
  }
  return ui::render(ui::kErrorStyle, "✗");
}

const char* statusName(CheckStatus status) {
  switch (status) {
    case CheckStatus::kOk:
      return "ok";
    case CheckStatus::kWarn:
      return "warn";
    case CheckStatus::kSkipped:
      return "skipped";
    case CheckStatus::kError:
      break;
  }
  return "error";
}

// The checks as the document of --json: each by its stable id, with its
// label; `ok` when no check found an error.
std::string checksDocument(const std::vector<CheckResult>& results) {
  nlohmann::ordered_json checks = nlohmann::ordered_json::array();
  bool ok = true;
  for (const auto& r : results) {
    ok = ok && r.status != CheckStatus::kError;
    checks.push_back(
        {{"id", r.id}, {"name", r.name}, {"status", statusName(r.status)}, {"message", r.message}});
  }
  return formats::writeJson(nlohmann::ordered_json{{"ok", ok}, {"checks", checks}});
}

sys::Status doctor(const fs::path& root, bool json) {
  const bool quiet = ui::quiet();
  if (!quiet) {
    ui::println();
    ui::title("環境診断");
    ui::println();
  }

  std::vector<CheckResult> results{checkNodeVersion(), checkPackageManager(root), checkCertificates(root)};
  if (auto trust = checkCertificateTrust(root)) results.push_back(*trust);
  for (auto& r : checkConfigFiles(root)) results.push_back(std::move(r));
  if (json) {
    ui::printDocument(checksDocument(results));
    return {};
  }

  // Quiet: the failing checks and the warnings alone, nothing around them.
  if (quiet) {
    for (const auto& r : results) {
      if (r.status != CheckStatus::kError && r.status != CheckStatus::kWarn) continue;
      ui::print(fmt::format("  {} {}: {}\n", mark(r.status), r.name, ui::escapeControls(r.message)));
    }
    return {};
  }

  ui::println();
  bool anyError = false, anyWarn = false;
  for (const auto& r : results) {
    // Messages may quote the project's files or a program's output: shown
    // with their control characters escaped, so they cannot drive the
    // terminal.
    ui::print(fmt::format("  {} {}: {}\n", mark(r.status), r.name, ui::escapeControls(r.message)));
    anyError = anyError || r.status == CheckStatus::kError;
    anyWarn = anyWarn || r.status == CheckStatus::kWarn;
  }

  ui::println();
  if (anyError) {
    ui::error("問題が検出されました。上記の内容を確認してください。");
  } else if (anyWarn) {
    ui::warn("警告があります。必要に応じて対応してください。");
  } else {
    ui::success("すべてのチェックに合格しました!");
  }
  return {};
}

}  // namespace

sys::Status runDoctor(const fs::path& root, bool json) { return doctor(root, json); }

}  // namespace tavik::commands
