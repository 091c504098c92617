#pragma once
// Detects projects made by earlier releases: an outdated generated Vite
// configuration or outdated Vite package versions.

#include <filesystem>
#include <string_view>

namespace tavik::upgrade {

// What an earlier release's generated Vite configuration lacks, the oldest
// first: each value names the step of `tavik upgrade` that brings it up to
// date (the whole file is rewritten either way).
enum class ViteConfigAge {
  kCurrent,
  kBeforeVite7,       // handleHotUpdate
  kBeforeVite8,       // rollupOptions or esbuild
  kNoBrowserPatch,    // no generator::kViteConfigMarker
  kNoFileGuard,       // no generator::kViteConfigGuardMarker
  kNoHotReplacement,  // no generator::kViteConfigHmrMarker
  kNoUserConfig       // no generator::kViteConfigUserMarker
};
ViteConfigAge viteConfigAge(std::string_view viteConfigText);
// True when the configuration text holds a legacy marker or lacks one of the
// current ones: viteConfigAge is not kCurrent.
bool isViteConfigOutdated(std::string_view viteConfigText);
// True when some required package is declared with another version.
bool needsVitePackageUpdate(std::string_view packageJsonText);
// Prints one warning (and an empty line) when the folder holds a stale
// project; never fails, never changes anything.
void checkUpgradeNeeded(const std::filesystem::path& folder);

}  // namespace tavik::upgrade
