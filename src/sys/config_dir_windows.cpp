/*
 * Answers the home and configuration folder lookups on Windows from environment variables, and
 * reports administrator rights through IsUserAnAdmin.
 */
#include <windows.h>

#include <shlobj.h>

#include <cstdlib>
#include <string>

#include "sys/config_dir.hpp"

namespace tavik::sys {
namespace {

Result<std::filesystem::path> absoluteVariable(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  // An unset, empty or relative value is refused in the same way, and the error names the
  // variable.
  if (value == nullptr || *value == L'\0' || std::filesystem::path(value).is_relative())
    return fail("環境変数が設定されていません: " + std::filesystem::path(name).string());
  return std::filesystem::path(value);
}

}  // namespace

Result<std::filesystem::path> homeDir() { return absoluteVariable(L"USERPROFILE"); }

Result<std::filesystem::path> userConfigDir() { return absoluteVariable(L"LOCALAPPDATA"); }

bool runsAsAdministrator() { return IsUserAnAdmin() != FALSE; }

}  // namespace tavik::sys
