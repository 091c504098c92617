#pragma once
// Detects projects made by earlier releases: an outdated generated Vite
// configuration or outdated Vite package versions.

#include <filesystem>
#include <string_view>

namespace tavik::upgrade {

// True when the configuration text holds a legacy marker or lacks one of the
// current ones (the browser-field patch, the dev server's file guard).
bool isViteConfigOutdated(std::string_view viteConfigText);
// True when some required package is declared with another version.
bool needsVitePackageUpdate(std::string_view packageJsonText);
// Prints one warning (and an empty line) when the folder holds a stale
// project; never fails, never changes anything.
void checkUpgradeNeeded(const std::filesystem::path& folder);

}  // namespace tavik::upgrade
