/*
 * Turns Windows error codes into the tool's errors, retries moves that another program blocks,
 * writes whole buffers to handles, and builds owner-only security from the current process token's
 * user. Codes with a C library counterpart go through errnoOfWindowsError, so the message reads as
 * it does elsewhere; other codes get Windows' own English text.
 */
#include "sys/host/windows_support_internal.hpp"

#include <cerrno>

#include <windows.h>
// windows.h first: these need its types.
#include <sddl.h>

#include "sys/host/wide.hpp"

namespace tavik::sys {

int errnoOfWindowsError(unsigned long code) {
  // Codes with no case here map to EIO, which windowsError takes as "no counterpart".
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EIO;
  }
}

Error windowsError(const std::string& what, unsigned long code) {
  const int err = errnoOfWindowsError(code);
  if (err != EIO) return errnoError(what, err);
  // Sharing and lock violations have no errno counterpart, so they get a message of their own.
  if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) {
    return makeError(what + ": the file is in use by another program");
  }
  wchar_t* text = nullptr;
  // The message is asked for in US English whatever the user's language; FormatMessageW allocates
  // the text, which is freed below.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string reason = length > 0 ? narrow(std::wstring_view(text, length)) : "";
  if (text != nullptr) ::LocalFree(text);
  // System messages end in a period and a line break, and "what: reason" wants neither.
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.')) {
    reason.pop_back();
  }
  if (reason.empty()) reason = "Windows error " + std::to_string(code);
  return makeError(what + ": " + reason);
}

bool moveWithRetries(const std::filesystem::path& from, const std::filesystem::path& to, unsigned long flags,
                     unsigned long& error) {
  // Attempts 0 to 20 give 21 tries with 20 pauses of 100 ms, about two seconds; any error other
  // than these three ends the retries at once.
  for (int attempt = 0;; ++attempt) {
    if (::MoveFileExW(from.c_str(), to.c_str(), flags) != 0) return true;
    error = ::GetLastError();
    const bool busy =
        error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED;
    if (!busy || attempt >= 20) return false;
    ::Sleep(100);
  }
}

bool writeAllToHandle(void* handle, std::string_view data) {
  while (!data.empty()) {
    // WriteFile takes a DWORD length, so large data goes out in pieces of at most 1 GiB (2^30
    // bytes).
    const DWORD chunk = data.size() > (1U << 30) ? (1U << 30) : static_cast<DWORD>(data.size());
    DWORD written = 0;
    if (::WriteFile(handle, data.data(), chunk, &written, nullptr) == 0) return false;
    // A partial write only drops what was written; the loop sends the rest.
    data.remove_prefix(written);
  }
  return true;
}

bool isCurrentUser(void* sid) {
  HANDLE token = nullptr;
  if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token) == 0) return false;
  // The first call fails on purpose and only reports the buffer size that TOKEN_USER needs.
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::string buffer(size, '\0');
  const bool same = size > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size) != 0 &&
                    ::EqualSid(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, sid) != 0;
  ::CloseHandle(token);
  return same;
}

void* ownerOnlySecurity() {
  HANDLE token = nullptr;
  if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token) == 0) return nullptr;
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::string buffer(size, '\0');
  void* descriptor = nullptr;
  if (size > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size) != 0) {
    wchar_t* sid = nullptr;
    // The user's SID is put into SDDL text to build a descriptor with one access entry that allows
    // it, and only it, full access.
    if (::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid) != 0) {
      // P: protected, nothing inherited from the folder; FA: all file access.
      const std::wstring sddl = L"D:P(A;;FA;;;" + std::wstring(sid) + L")";
      ::LocalFree(sid);
      PSECURITY_DESCRIPTOR made = nullptr;
      // When any step fails, descriptor stays null and the function returns null.
      if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &made,
                                                                 nullptr) != 0) {
        descriptor = made;
      }
    }
  }
  ::CloseHandle(token);
  return descriptor;
}

}  // namespace tavik::sys
