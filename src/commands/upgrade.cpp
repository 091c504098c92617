// `tavik upgrade`: lists what a project made by an earlier release lacks,
// asks once, backs up the files it may change, then brings them up to date.
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "build_info.hpp"

#include "commands/handlers.hpp"
#include "commands/progress_step.hpp"
#include "commands/save_settings.hpp"
#include "generator/cert.hpp"
#include "generator/eslint.hpp"
#include "generator/key.hpp"
#include "generator/loader.hpp"
#include "generator/vite_config.hpp"
#include "project/detect.hpp"
#include "project/lock.hpp"
#include "project/package_json.hpp"
#include "project/package_manager.hpp"
#include "project/paths.hpp"
#include "project/table.hpp"
#include "prompt/questions.hpp"
#include "settings/config.hpp"
#include "settings/settings_passwords.hpp"
#include "sys/file_status.hpp"
#include "sys/files.hpp"
#include "sys/interrupt.hpp"
#include "sys/try.hpp"
#include "sys/wide.hpp"
#include "ui/console.hpp"
#include "ui/spinner.hpp"
#include "ui/styles.hpp"
#include "upgrade/project_upgrade.hpp"
#include "upgrade/staleness.hpp"

namespace tavik::commands {

namespace fs = std::filesystem;

namespace {

// The text of a file that is there, or nothing when it is missing or cannot
// be read.
std::optional<std::string> readIfPresent(const fs::path& path) {
  auto text = sys::readFile(path, sys::kMaxProjectFileBytes);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// Generated files that the project needs and the upgrade writes again when
// they are gone: the localhost certificate, and the loader with its metadata.
bool certificatesMissing(const fs::path& root) {
  return sys::isMissing(root / project::kCertFile) || sys::isMissing(root / project::kCertKeyFile);
}
// The loader is made from both signing keys; without them there is nothing
// to regenerate it from (their plug-in IDs are the project's identity, never
// made up here).
bool loaderMissing(const fs::path& root) {
  if (sys::isMissing(root / project::kLoaderMetaFile) || sys::isMissing(root / project::kDevPluginDir)) {
    return sys::exists(root / project::kDevKeyFile) && sys::exists(root / project::kProdKeyFile);
  }
  return false;
}

// A text member of a JSON object, or "".
std::string textMember(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return "";
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

// The answers the loader is generated from, as the project's files give
// them: the name from package.json (else the folder's), the plug-in names
// from the manifest, domain and screens from the settings.
project::InitAnswers loaderAnswers(const fs::path& root, const settings::Config& settings,
                                   project::Framework framework, project::Language language) {
  project::InitAnswers a;
  a.projectName = project::packageJsonName(root);
  if (a.projectName.empty()) a.projectName = sys::utf8Of(root.filename());
  if (auto manifest = readIfPresent(root / project::kManifestFile)) {
    const auto document = nlohmann::json::parse(*manifest, nullptr, false);
    if (document.is_object() && document.contains("name")) {
      a.pluginNameJa = textMember(document["name"], "ja");
      a.pluginNameEn = textMember(document["name"], "en");
    }
  }
  a.domain = settings.nimbase.dev.domain;
  a.framework = framework;
  a.language = language;
  a.targetDesktop = settings.targets.desktop;
  a.targetMobile = settings.targets.mobile;
  return a;
}

// What is outdated, in the order of the list shown to the user.
std::vector<std::string> detectItems(const fs::path& root, const settings::Config& settings) {
  std::vector<std::string> items;
  if (!settings::passwordsInSettingsFile(root).empty()) {
    items.emplace_back("config.json のパスワードを資格情報ストアまたは .env に移動");
  }
  if (settings.schemaVersion < settings::kCurrentSchemaVersion) {
    items.push_back(fmt::format("config.json のスキーマバージョンを更新 (v{} → v{})", settings.schemaVersion,
                                settings::kCurrentSchemaVersion));
  }
  if (settings.packageManager.empty()) {
    items.push_back(fmt::format("config.json に packageManager フィールドを追加 ({})",
                                project::name(settings::detectPackageManager(root))));
  }
  if (sys::isMissing(root / project::kEslintConfigFile)) items.emplace_back("eslint.config.js を生成");
  if (auto vite = readIfPresent(root / project::kViteConfigFile)) {
    if (vite->find("handleHotUpdate") != std::string::npos) {
      items.emplace_back("vite.config.ts を Vite 7 対応版に更新");
    } else if (vite->find("rollupOptions") != std::string::npos ||
               vite->find("esbuild") != std::string::npos) {
      items.emplace_back(
          "vite.config.ts を Vite 8 対応版に更新 (rollupOptions → rolldownOptions, esbuild → oxc)");
    } else if (vite->find(generator::kViteConfigMarker) == std::string::npos) {
      items.emplace_back("vite.config.ts に browser: false パッチを追加 (Vite 8/Rolldown 互換)");
    } else if (vite->find(generator::kViteConfigGuardMarker) == std::string::npos) {
      items.emplace_back(
          "vite.config.ts を更新 (開発サーバーが .tavik/・.env・鍵ファイルを配信しないようにする)");
    } else if (vite->find(generator::kViteConfigHmrMarker) == std::string::npos) {
      items.emplace_back("vite.config.ts を更新 (tavik dev --hmr のホットモジュールリプレースメントに対応)");
    }
  }
  if (auto pkg = project::readPackageJson(root); pkg && upgrade::needsVitePackageUpdate(*pkg)) {
    items.emplace_back("package.json の Vite 関連パッケージを v8 対応バージョンに更新");
  }
  if (!sys::isMissing(root / project::kManifestFile))
    items.emplace_back("manifest.json のプロパティ順序を標準化");
  if (certificatesMissing(root)) items.emplace_back("HTTPS証明書を生成");
  if (loaderMissing(root)) items.emplace_back("ローダーと loader.meta.json を再生成");
  return items;
}

// One execution step: a check mark after it; on failure a cross, the end of
// the line, and the error wrapped with the step's prefix.
sys::Status step(const char* label, const char* errorPrefix, const std::function<sys::Status()>& work) {
  return progressStep(
      label, errorPrefix, work,
      {.done = " " + ui::render(ui::kSuccessStyle, "✓"), .failed = " " + ui::render(ui::kWarningStyle, "✗")});
}

// `<package manager> install`, whose failure is only a warning.
void reinstallPackages(const fs::path& root, const std::string& manager) {
  ui::println();
  // An interrupting signal ends the tool once the spinner has stopped.
  sys::InterruptScope interruptScope;
  auto installed = ui::withSpinner(fmt::format("パッケージを更新中 ({} install)...", manager), [&] {
    // The settings file names the program to run: only the four managers.
    const auto known = project::parsePackageManager(manager);
    if (!known) {
      return sys::Status(sys::fail(fmt::format("無効なパッケージマネージャー: {} ({})", manager,
                                               fmt::join(project::namesOf(project::kPackageManagers), "|"))));
    }
    const project::PackageManagerInfo& pm = project::info(*known);
    return ui::runCommandQuiet(std::string(pm.name), {std::string(pm.installVerb)}, sys::utf8Of(root));
  });
  if (!installed) {
    ui::warn(fmt::format("パッケージインストールに失敗しました。手動で {} install を実行してください: {}",
                         manager, installed.error().text()));
  }
  ui::println();
}

// Which environment a password belongs to, for the lines that say where it
// went.
std::string passwordOwner(const settings::PasswordInSettings& p) {
  const std::string account = fmt::format("{}@{}", p.username, p.domain);
  if (p.development) return fmt::format("開発環境 ({})", account);
  return fmt::format("本番環境「{}」 ({})", p.environment, account);
}

std::string passwordPlace(const settings::MovedPassword& m) {
  switch (m.to) {
    case settings::PasswordPlace::kCredentialStore:
      return "資格情報ストア";
    case settings::PasswordPlace::kDotenv:
      return fmt::format("{} の {}", m.file, m.variable);
    case settings::PasswordPlace::kSettingsFile:
      break;
  }
  return fmt::format("移動できず config.json に残しました ({})", m.cause);
}

// Takes every password out of the settings file, says where each went, and
// fails when one had to stay there. The passwords moved are dropped from the
// record too, so that saving it later hands none of them on again.
sys::Status movePasswords(const fs::path& root, settings::Config& settings) {
  std::vector<settings::MovedPassword> moved;
  std::vector<std::string> stayed;
  auto done = step("  config.json からパスワードを移動中...", "パスワード移動エラー", [&]() -> sys::Status {
    TAVIK_TRY_ASSIGN(auto result, settings::movePasswordsOutOfSettings(root));
    moved = std::move(result);
    for (const auto& m : moved) {
      if (m.to == settings::PasswordPlace::kSettingsFile)
        stayed.push_back(fmt::format("{}: {}", passwordOwner(m.from), m.cause));
    }
    if (stayed.empty()) return {};
    return sys::fail(fmt::format(
        "資格情報ストアにも .env にも保存できなかったため、パスワードを config.json に残しました: {}",
        fmt::join(stayed, "、")));
  });
  for (const auto& m : moved)
    ui::println(fmt::format("    {} → {}", passwordOwner(m.from), passwordPlace(m)));
  if (!done) return done;
  auto forget = [&](const std::string& domain, settings::AuthConfig& auth) {
    for (const auto& m : moved) {
      if (m.from.domain == domain && m.from.username == auth.username && m.from.password == auth.password)
        auth.password.clear();
    }
  };
  forget(settings.nimbase.dev.domain, settings.nimbase.dev.auth);
  for (auto& prod : settings.nimbase.prod) forget(prod.domain, prod.auth);
  return {};
}

sys::Status execute(const fs::path& root, settings::Config& settings) {
  const project::Framework framework = project::detectCurrentFramework(root);
  const project::Language language = project::detectCurrentLanguage(root);

  if (!settings::passwordsInSettingsFile(root).empty()) {
    TAVIK_TRY(movePasswords(root, settings));
  }

  bool settingsChanged = false;
  if (settings.schemaVersion < settings::kCurrentSchemaVersion) {
    settings.schemaVersion = settings::kCurrentSchemaVersion;
    settingsChanged = true;
  }
  if (settings.packageManager.empty()) {
    settings.packageManager = project::name(settings::detectPackageManager(root));
    settingsChanged = true;
  }
  if (settingsChanged) {
    TAVIK_TRY(step("  config.json を更新中...", "config.json 更新エラー",
                   [&] { return saveSettings(settings, root); }));
  }

  if (sys::isMissing(root / project::kEslintConfigFile)) {
    TAVIK_TRY(step("  eslint.config.js を生成中...", "ESLint設定生成エラー",
                   [&] { return generator::generateEslintConfig(root, framework, language); }));
  }

  const fs::path viteConfig = root / project::kViteConfigFile;
  if (!sys::isMissing(viteConfig) && upgrade::isViteConfigOutdated(readIfPresent(viteConfig).value_or(""))) {
    TAVIK_TRY(step("  vite.config.ts を更新中...", "Vite設定更新エラー",
                   [&] { return generator::generateViteConfig(root, framework, language); }));
  }

  const fs::path packageJson = root / project::kPackageJsonFile;
  if (!sys::isMissing(packageJson) &&
      upgrade::needsVitePackageUpdate(readIfPresent(packageJson).value_or(""))) {
    TAVIK_TRY(step("  package.json を更新中...", "package.json 更新エラー",
                   [&] { return upgrade::updateVitePackageVersions(root); }));
    reinstallPackages(root, settings.packageManager);
  }

  const fs::path manifest = root / project::kManifestFile;
  if (!sys::isMissing(manifest)) {
    TAVIK_TRY(step("  manifest.json を標準化中...", "manifest.json 標準化エラー",
                   [&] { return upgrade::standardizeManifest(manifest); }));
  }

  if (certificatesMissing(root)) {
    TAVIK_TRY(
        step("  HTTPS証明書を生成中...", "証明書生成エラー", [&] { return generator::generateCerts(root); }));
  }
  if (loaderMissing(root)) {
    TAVIK_TRY(step("  ローダーを再生成中...", "ローダー生成エラー", [&] {
      return generator::generateLoader(root, loaderAnswers(root, settings, framework, language), kVersion,
                                       generator::loadPrivateKey, generator::generatePluginId);
    }));
  }
  return {};
}

sys::Status upgrade(const fs::path& root, const UpgradeFlags& options) {
  TAVIK_TRY_ASSIGN(auto lock, project::lockProject(root));
  auto settings = settings::load(root);
  if (!settings) return sys::fail(settings::loadFailure(settings.error()));

  ui::info("プロジェクトの更新チェック");
  ui::println();

  const auto items = detectItems(root, *settings);
  if (items.empty()) {
    ui::success("プロジェクトは最新の状態です");
    return {};
  }
  ui::println("以下の更新が検出されました:");
  ui::println();
  for (size_t i = 0; i < items.size(); ++i) ui::println(fmt::format("  {}. {}", i + 1, items[i]));
  ui::println();

  if (!options.force) {
    TAVIK_TRY_ASSIGN(auto confirmed,
                     prompt::askConfirm("更新を実行しますか?（バックアップが作成されます）", true));
    if (!confirmed) {
      ui::println("キャンセルしました");
      return {};
    }
  }

  ui::println();
  ui::info("バックアップを作成中...");
  auto backup = upgrade::createBackup(root, root / upgrade::backupFolderName(std::time(nullptr)));
  if (!backup) return sys::wrap("バックアップ作成エラー", backup.error());
  ui::println("  " + ui::render(ui::kSuccessStyle, "✓") + " " + backup->string());
  ui::println();
  ui::info("更新を実行中...");
  ui::println();

  TAVIK_TRY(execute(root, *settings));

  ui::println();
  ui::success("プロジェクトを更新しました");
  ui::println();
  ui::info("バックアップは以下にあります:");
  ui::println("  " + backup->string());
  return {};
}

}  // namespace

sys::Status runUpgrade(const fs::path& root, const UpgradeFlags& flags) { return upgrade(root, flags); }

}  // namespace tavik::commands
