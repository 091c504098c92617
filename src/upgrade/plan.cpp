/*
 * Lists the upgrade steps an existing project still needs. detectItems checks the settings, the
 * config files, package.json, the manifest, the certificates, the loader and .gitignore under
 * root, and adds one description for each pending change, in that order. The other functions are
 * checks over files under root that it uses. packageAdditions gathers the scripts and dev
 * dependencies that package.json lacks.
 */
#include "upgrade/plan.hpp"

#include <fmt/format.h>

#include "generator/framework_files.hpp"
#include "generator/framework_packages.hpp"
#include "project/detect.hpp"
#include "project/package_json.hpp"
#include "project/package_manager.hpp"
#include "project/paths.hpp"
#include "settings/settings_passwords.hpp"
#include "sys/files/file_status.hpp"
#include "sys/files/files.hpp"
#include "upgrade/project_upgrade.hpp"
#include "upgrade/staleness.hpp"

namespace tavik::upgrade {

namespace fs = std::filesystem;

// Any error from sys::readFile gives nullopt, so a file that cannot be read counts as absent.
std::optional<std::string> readIfPresent(const fs::path& path) {
  auto text = sys::readFile(path, sys::kMaxProjectFileBytes);
  if (!text) return std::nullopt;
  return std::move(*text);
}

bool certificatesMissing(const fs::path& root) {
  // Missing when either the certificate or its key is missing.
  return sys::isMissing(root / project::kCertFile) || sys::isMissing(root / project::kCertKeyFile);
}
bool loaderMissing(const fs::path& root) {
  // Reported only when the loader meta file or the plugin folder is missing while both the dev and
  // prod key files exist; without both keys nothing is reported.
  if (sys::isMissing(root / project::kLoaderMetaFile) || sys::isMissing(root / project::kDevPluginDir)) {
    return sys::exists(root / project::kDevKeyFile) && sys::exists(root / project::kProdKeyFile);
  }
  return false;
}

PackageAdditions packageAdditions(const fs::path& root) {
  PackageAdditions add;
  // Without package.json there is nothing to add.
  if (sys::isMissing(root / project::kPackageJsonFile)) return add;
  auto declares = [&](std::string_view name) {
    // A package counts as declared when declaredPackages returns anything for its name.
    return !project::declaredPackages(root, {std::string(name)}).empty();
  };
  // Typecheck additions need a tsconfig and no typecheck script. The script comes from the
  // detected framework, and TypeScript dev packages are added when they are meant for that
  // framework or for none, and are not yet declared.
  if (sys::exists(root / project::kTsconfigFile) &&
      !project::packageJsonScript(root, project::kTypecheckScript)) {
    const project::Framework framework = project::detectCurrentFramework(root);
    add.scripts.emplace_back(project::kTypecheckScript, generator::frameworkFiles(framework).typecheckScript);
    for (const auto& p : generator::kFrameworkPackages) {
      if (p.role != generator::PackageRole::kTypeScriptDev || (p.framework && p.framework != framework))
        continue;
      if (!declares(p.name)) add.devDependencies.emplace_back(p.name, p.version);
    }
  }
  // Added whenever a package version is known and the package is not declared, whether or not the
  // project uses TypeScript.
  if (auto version = generator::tavikPackageVersion(); version && !declares(generator::kTavikPackage)) {
    add.devDependencies.emplace_back(generator::kTavikPackage, *version);
  }
  return add;
}

bool settingsFileIgnored(const fs::path& root) {
  auto text = readIfPresent(root / project::kGitignoreFile);
  return text && ignoresSettingsFile(*text);
}

bool sharesSettingsFile(const fs::path& root) {
  // Sharing applies only when .gitignore ignores the settings file and no passwords remain in it.
  return settingsFileIgnored(root) && settings::passwordsInSettingsFile(root).empty();
}

std::vector<std::string> detectItems(const fs::path& root, const settings::Config& settings) {
  std::vector<std::string> items;
  // Items appear in the order of these checks.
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
    // At most one item per vite config; kCurrent adds none.
    switch (viteConfigAge(*vite)) {
      case ViteConfigAge::kBeforeVite7:
        items.emplace_back("vite.config.ts を Vite 7 対応版に更新");
        break;
      case ViteConfigAge::kBeforeVite8:
        items.emplace_back(
            "vite.config.ts を Vite 8 対応版に更新 (rollupOptions → rolldownOptions, esbuild → oxc)");
        break;
      case ViteConfigAge::kNoBrowserPatch:
        items.emplace_back("vite.config.ts に browser: false パッチを追加 (Vite 8/Rolldown 互換)");
        break;
      case ViteConfigAge::kNoFileGuard:
        items.emplace_back(
            "vite.config.ts を更新 (開発サーバーが .tavik/・.env・鍵ファイルを配信しないようにする)");
        break;
      case ViteConfigAge::kNoHotReplacement:
        items.emplace_back(
            "vite.config.ts を更新 (tavik dev --hmr のホットモジュールリプレースメントに対応)");
        break;
      case ViteConfigAge::kNoUserConfig:
        items.emplace_back("vite.config.ts を更新 (プロジェクト直下の vite.config.ts を読み込む)");
        break;
      case ViteConfigAge::kCurrent:
        break;
    }
  }
  if (auto pkg = project::readPackageJson(root); pkg && needsVitePackageUpdate(*pkg)) {
    items.emplace_back("package.json の Vite 関連パッケージを v8 対応バージョンに更新");
  }
  const PackageAdditions additions = packageAdditions(root);
  for (const auto& [name, command] : additions.scripts) {
    items.push_back(fmt::format("package.json に {} スクリプトを追加 ({})", name, command));
  }
  // Of the dev dependencies only the tavik package gets its own item; the TypeScript packages are
  // not listed.
  for (const auto& [name, version] : additions.devDependencies) {
    if (name == generator::kTavikPackage) {
      items.push_back(fmt::format("package.json の devDependencies に {} {} を追加", name, version));
    }
  }
  // Listed whenever the manifest exists, whatever its current property order.
  if (!sys::isMissing(root / project::kManifestFile))
    items.emplace_back("manifest.json のプロパティ順序を標準化");
  if (certificatesMissing(root)) items.emplace_back("HTTPS証明書を生成");
  if (loaderMissing(root)) items.emplace_back("ローダーと loader.meta.json を再生成");
  if (sharesSettingsFile(root)) {
    items.emplace_back(".gitignore から .tavik/config.json を外す (設定を git でチームと共有)");
  }
  return items;
}

}  // namespace tavik::upgrade
