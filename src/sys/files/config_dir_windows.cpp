/*
 * Gives the Windows home and configuration folders from USERPROFILE and LOCALAPPDATA, and checks
 * administrator rights by group membership in the token.
 */
#include <windows.h>

#include <cstdlib>
#include <string>

#include "sys/files/config_dir.hpp"

namespace tavik::sys {
namespace {

Result<std::filesystem::path> absoluteVariable(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  if (value == nullptr || *value == L'\0' || std::filesystem::path(value).is_relative())
    return fail("環境変数が設定されていません: " + std::filesystem::path(name).string());
  return std::filesystem::path(value);
}

}  // namespace

Result<std::filesystem::path> homeDir() { return absoluteVariable(L"USERPROFILE"); }

Result<std::filesystem::path> userConfigDir() { return absoluteVariable(L"LOCALAPPDATA"); }

// Whether the process token holds the Administrators group, enabled (an
// elevated process).
bool runsAsAdministrator() {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID admins = nullptr;
  // Builds the well-known SID of the built-in Administrators group from its two sub-authorities.
  if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                0, &admins))
    return false;
  BOOL member = FALSE;
  // A null token makes the check use the calling thread's effective token; a failed check counts
  // as not an administrator.
  if (!CheckTokenMembership(nullptr, admins, &member)) member = FALSE;
  // The SID is freed on every path that follows its successful allocation.
  FreeSid(admins);
  return member != FALSE;
}

}  // namespace tavik::sys
