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
#include "generator/framework_files.hpp"
#include "generator/framework_packages.hpp"
#include "generator/key.hpp"
#include "generator/loader.hpp"
#include "generator/vite_config.hpp"
#include "project/detect.hpp"
#include "project/lock.hpp"
#include "project/manifest_file.hpp"
#include "project/package_json.hpp"
#include "project/package_manager.hpp"
#include "project/paths.hpp"
#include "project/table.hpp"
#include "prompt/questions.hpp"
#include "settings/config.hpp"
#include "settings/settings_passwords.hpp"
#include "sys/files/file_status.hpp"
#include "sys/files/files.hpp"
#include "sys/host/wide.hpp"
#include "sys/process/interrupt.hpp"
#include "sys/try.hpp"
#include "ui/console.hpp"
#include "ui/spinner.hpp"
#include "ui/styles.hpp"
#include "upgrade/plan.hpp"
#include "upgrade/project_upgrade.hpp"
#include "upgrade/staleness.hpp"

namespace tavik::commands {

namespace fs = std::filesystem;

namespace {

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
  if (auto manifest = upgrade::readIfPresent(root / project::kManifestFile)) {
    // The manifest step before the loader's has read it the same way.
    const auto document = project::decodeManifest(*manifest).value_or(nlohmann::json());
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

// `shareSettings`: the .gitignore item was listed (judged before any
// password moved).
sys::Status execute(const fs::path& root, settings::Config& settings, bool shareSettings) {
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
  if (!sys::isMissing(viteConfig) &&
      upgrade::isViteConfigOutdated(upgrade::readIfPresent(viteConfig).value_or(""))) {
    TAVIK_TRY(step("  vite.config.ts を更新中...", "Vite設定更新エラー",
                   [&] { return generator::generateViteConfig(root, framework, language); }));
  }

  bool install = false;
  const fs::path packageJson = root / project::kPackageJsonFile;
  if (!sys::isMissing(packageJson) &&
      upgrade::needsVitePackageUpdate(upgrade::readIfPresent(packageJson).value_or(""))) {
    TAVIK_TRY(step("  package.json を更新中...", "package.json 更新エラー",
                   [&] { return upgrade::updateVitePackageVersions(root); }));
    install = true;
  }
  if (const upgrade::PackageAdditions additions = upgrade::packageAdditions(root); !additions.empty()) {
    TAVIK_TRY(step("  package.json に追加中...", "package.json 更新エラー", [&] {
      return project::addToPackageJson(root, additions.scripts, additions.devDependencies);
    }));
    install = install || !additions.devDependencies.empty();
  }
  if (install) reinstallPackages(root, settings.packageManager);

  const fs::path manifest = root / project::kManifestFile;
  if (!sys::isMissing(manifest)) {
    TAVIK_TRY(step("  manifest.json を標準化中...", "manifest.json 標準化エラー",
                   [&] { return upgrade::standardizeManifest(manifest); }));
  }

  if (upgrade::certificatesMissing(root)) {
    TAVIK_TRY(
        step("  HTTPS証明書を生成中...", "証明書生成エラー", [&] { return generator::generateCerts(root); }));
  }
  if (shareSettings) {
    TAVIK_TRY(step("  .gitignore を更新中...", ".gitignore 更新エラー", [&]() -> sys::Status {
      const fs::path file = root / project::kGitignoreFile;
      TAVIK_TRY_ASSIGN(auto text, sys::readFile(file, sys::kMaxProjectFileBytes));
      return sys::writeFileAtomic(file, upgrade::withoutSettingsFileIgnore(text), 0644);
    }));
  }
  if (upgrade::loaderMissing(root)) {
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
  if (!settings) return sys::fail(settings::loadFailure(settings.error(), root));

  ui::info("プロジェクトの更新チェック");
  ui::println();

  const auto items = upgrade::detectItems(root, *settings);
  const bool shareSettings = upgrade::sharesSettingsFile(root);
  // The password items above move them out; the next upgrade then offers it.
  if (upgrade::settingsFileIgnored(root) && !settings::passwordsInSettingsFile(root).empty()) {
    ui::warn(
        ".tavik/config.json にパスワードが残っているため、.gitignore から外しません "
        "(パスワードを移動した後の tavik upgrade で外せます)");
  }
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

  TAVIK_TRY(execute(root, *settings, shareSettings));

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
