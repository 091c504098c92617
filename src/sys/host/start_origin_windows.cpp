/*
 * Decides whether the parent process is the file explorer. A snapshot of the process list yields
 * the parent's ID, and that process is opened for limited queries. Creation times rule out a
 * process that took the ended parent's ID. The parent's image path is then trimmed to its file
 * name and compared with explorer.exe. Every failed step answers false.
 */
#ifdef _WIN32

#include "sys/host/start_origin.hpp"

#include <windows.h>

#include <tlhelp32.h>

#include <string>

namespace tavik::sys {
namespace {

// Closes the handle when it leaves scope, so each early return in startedFromFileExplorer releases
// it; null and INVALID_HANDLE_VALUE are skipped.
struct Handle {
  HANDLE h;
  ~Handle() {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

// The parent of process `pid` from a snapshot of all processes; false when
// the snapshot fails or holds no such entry.
bool parentOf(DWORD pid, DWORD& parent) {
  Handle snap{CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0)};
  if (snap.h == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snap.h, &entry); more; more = Process32NextW(snap.h, &entry)) {
    if (entry.th32ProcessID == pid) {
      parent = entry.th32ParentProcessID;
      return true;
    }
  }
  return false;
}

bool createdAt(HANDLE process, ULONGLONG& when) {
  FILETIME created, ended, kernel, user;
  if (!GetProcessTimes(process, &created, &ended, &kernel, &user)) return false;
  // Joins the two 32-bit halves of FILETIME into one count of 100-nanosecond ticks, so that two
  // times compare as plain numbers.
  when = (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  return true;
}

}  // namespace

bool startedFromFileExplorer() {
  DWORD parentId = 0;
  if (!parentOf(GetCurrentProcessId(), parentId) || parentId == 0) return false;
  Handle parent{OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, parentId)};
  if (parent.h == nullptr) return false;
  ULONGLONG parentStart = 0, selfStart = 0;
  // A parent created after the tool cannot have started it; it only reuses the ID of a parent that
  // has ended.
  if (!createdAt(parent.h, parentStart) || !createdAt(GetCurrentProcess(), selfStart) ||
      parentStart > selfStart)
    return false;
  wchar_t path[MAX_PATH * 4];
  DWORD size = sizeof path / sizeof path[0];
  if (!QueryFullProcessImageNameW(parent.h, 0, path, &size)) return false;
  // size now holds the characters written, without the terminator.
  const std::wstring image(path, size);
  const auto slash = image.find_last_of(L"\\/");
  const std::wstring name = slash == std::wstring::npos ? image : image.substr(slash + 1);
  return CompareStringOrdinal(name.c_str(), static_cast<int>(name.size()), L"explorer.exe", -1, TRUE) ==
         CSTR_EQUAL;
}

}  // namespace tavik::sys

#endif
