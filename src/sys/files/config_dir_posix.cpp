/*
 * Finds the home and configuration folders from HOME and XDG_CONFIG_HOME, and detects root by the
 * effective user ID.
 */
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "sys/files/config_dir.hpp"
#include "sys/try.hpp"

namespace tavik::sys {

Result<std::filesystem::path> homeDir() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0' || std::filesystem::path(home).is_relative())
    return fail("ホームフォルダがわかりません (HOME が設定されていません)");
  return std::filesystem::path(home);
}

Result<std::filesystem::path> userConfigDir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // An empty or relative XDG_CONFIG_HOME is not an error: the lookup falls back to HOME/.config,
  // which fails only when HOME is unusable.
  if (xdg != nullptr && *xdg != '\0' && std::filesystem::path(xdg).is_absolute())
    return std::filesystem::path(xdg);
  TAVIK_TRY_ASSIGN(auto home, homeDir());
  return home / ".config";
}

// The effective user ID is checked, so a run that is set-user-ID root counts as an administrator.
bool runsAsAdministrator() { return ::geteuid() == 0; }

}  // namespace tavik::sys
