#include "upgrade/staleness.hpp"

#include <string>

#include "generator/vite_config.hpp"
#include "generator/vite_versions.hpp"
#include "project/package_json.hpp"
#include "project/paths.hpp"
#include "sys/file_status.hpp"
#include "sys/files.hpp"
#include "ui/console.hpp"

namespace tavik::upgrade {

bool isViteConfigOutdated(std::string_view text) {
  for (std::string_view legacy : {"handleHotUpdate", "rollupOptions", "esbuild"}) {
    if (text.find(legacy) != std::string_view::npos) return true;
  }
  return text.find(generator::kViteConfigMarker) == std::string_view::npos ||
         text.find(generator::kViteConfigGuardMarker) == std::string_view::npos ||
         text.find(generator::kViteConfigHmrMarker) == std::string_view::npos ||
         text.find(generator::kViteConfigUserMarker) == std::string_view::npos;
}

bool needsVitePackageUpdate(std::string_view text) {
  for (const auto& [name, version] : generator::kRequiredViteVersions) {
    std::string prefix = "\"" + std::string(name) + "\": \"";
    if (text.find(prefix) == std::string_view::npos) continue;
    if (text.find(prefix + std::string(version) + "\"") == std::string_view::npos) return true;
  }
  return false;
}

void checkUpgradeNeeded(const sys::fs::path& folder) {
  // A clone may lack the settings file; its manifest still marks a project.
  if (sys::isMissing(folder / project::kConfigFile) && sys::isMissing(folder / project::kManifestFile))
    return;

  bool stale = false;
  if (auto vite = sys::readFile(folder / project::kViteConfigFile, sys::kMaxProjectFileBytes)) {
    stale = isViteConfigOutdated(*vite);
  }
  if (!stale) {
    auto pkg = project::readPackageJson(folder);
    if (!pkg) return;
    stale = needsVitePackageUpdate(*pkg);
  }
  if (stale) {
    ui::warn("プロジェクトの設定が古くなっています。 tavik upgrade を実行してください。");
    ui::println();
  }
}

}  // namespace tavik::upgrade
