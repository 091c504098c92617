/*
 * Classifies a generated Vite configuration by which markers it holds or lacks, and checks
 * package.json for required Vite packages declared at other versions; checkUpgradeNeeded combines
 * both into one warning for a folder holding a project. It reads package.json only when the Vite
 * configuration is missing, unreadable or current.
 */
#include "upgrade/staleness.hpp"

#include <string>

#include "generator/vite_config.hpp"
#include "generator/vite_versions.hpp"
#include "project/package_json.hpp"
#include "project/paths.hpp"
#include "sys/files/file_status.hpp"
#include "sys/files/files.hpp"
#include "ui/console.hpp"

namespace tavik::upgrade {

// The checks run oldest first and the first match decides, so a text holding handleHotUpdate is
// kBeforeVite7 even when it also lacks every current marker.
ViteConfigAge viteConfigAge(std::string_view text) {
  auto holds = [&](std::string_view part) { return text.find(part) != std::string_view::npos; };
  if (holds("handleHotUpdate")) return ViteConfigAge::kBeforeVite7;
  if (holds("rollupOptions") || holds("esbuild")) return ViteConfigAge::kBeforeVite8;
  if (!holds(generator::kViteConfigMarker)) return ViteConfigAge::kNoBrowserPatch;
  if (!holds(generator::kViteConfigGuardMarker)) return ViteConfigAge::kNoFileGuard;
  if (!holds(generator::kViteConfigHmrMarker)) return ViteConfigAge::kNoHotReplacement;
  if (!holds(generator::kViteConfigUserMarker)) return ViteConfigAge::kNoUserConfig;
  return ViteConfigAge::kCurrent;
}

bool isViteConfigOutdated(std::string_view text) { return viteConfigAge(text) != ViteConfigAge::kCurrent; }

bool needsVitePackageUpdate(std::string_view text) {
  for (const auto& [name, version] : generator::kRequiredViteVersions) {
    std::string prefix = "\"" + std::string(name) + "\": \"";
    // A package that is not declared at all is skipped; only a declaration whose version text
    // differs counts as stale.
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
    // Without a readable package.json there is nothing more to check, so no warning is printed.
    if (!pkg) return;
    stale = needsVitePackageUpdate(*pkg);
  }
  if (stale) {
    ui::warn("プロジェクトの設定が古くなっています。 tavik upgrade を実行してください。");
    ui::println();
  }
}

}  // namespace tavik::upgrade
