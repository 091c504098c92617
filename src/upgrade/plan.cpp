#include "upgrade/plan.hpp"

#include <fmt/format.h>

#include "project/package_json.hpp"
#include "project/package_manager.hpp"
#include "project/paths.hpp"
#include "settings/settings_passwords.hpp"
#include "sys/files/file_status.hpp"
#include "sys/files/files.hpp"
#include "upgrade/staleness.hpp"

namespace tavik::upgrade {

namespace fs = std::filesystem;

std::optional<std::string> readIfPresent(const fs::path& path) {
  auto text = sys::readFile(path, sys::kMaxProjectFileBytes);
  if (!text) return std::nullopt;
  return std::move(*text);
}

bool certificatesMissing(const fs::path& root) {
  return sys::isMissing(root / project::kCertFile) || sys::isMissing(root / project::kCertKeyFile);
}
bool loaderMissing(const fs::path& root) {
  if (sys::isMissing(root / project::kLoaderMetaFile) || sys::isMissing(root / project::kDevPluginDir)) {
    return sys::exists(root / project::kDevKeyFile) && sys::exists(root / project::kProdKeyFile);
  }
  return false;
}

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
      case ViteConfigAge::kCurrent:
        break;
    }
  }
  if (auto pkg = project::readPackageJson(root); pkg && needsVitePackageUpdate(*pkg)) {
    items.emplace_back("package.json の Vite 関連パッケージを v8 対応バージョンに更新");
  }
  if (!sys::isMissing(root / project::kManifestFile))
    items.emplace_back("manifest.json のプロパティ順序を標準化");
  if (certificatesMissing(root)) items.emplace_back("HTTPS証明書を生成");
  if (loaderMissing(root)) items.emplace_back("ローダーと loader.meta.json を再生成");
  return items;
}

}  // namespace tavik::upgrade
