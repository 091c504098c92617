#include "sys/files/files.hpp"

#include <io.h>
#include <cerrno>

#include <windows.h>

#include <aclapi.h>

#include "sys/files/unnamed_file.hpp"
#include "sys/host/wide.hpp"
#include "sys/host/windows_support_internal.hpp"
#include "sys/process/interrupt.hpp"
#include "sys/try.hpp"

namespace tavik::sys {
namespace {

struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  explicit Handle(HANDLE handle) : h(handle) {}
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
  explicit operator bool() const { return h != INVALID_HANDLE_VALUE; }
};

// The file that a write of `path` lands in: `path` itself, or, when it is a
// symbolic link, the file at the end of its chain of links (which need not
// exist yet). Replacing the link by a plain file would cut a project file
// off from where its owner keeps it.
Result<fs::path> linkTarget(const fs::path& path) {
  fs::path current = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(current, ec)) || ec) return current;
    fs::path next = fs::read_symlink(current, ec);
    if (ec) return fail(errnoError("readlink " + utf8Of(current), ec.value()));
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return fail(errnoError("open " + utf8Of(path), ELOOP));
}

// Gives the file behind `fd` the access list of the file it replaces, so that
// a private file stays private (and a shared one stays shared).
Status keepAccessOf(const fs::path& old, int fd, const fs::path& shown) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD got = ::GetNamedSecurityInfoW(old.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                            nullptr, &dacl, nullptr, &descriptor);
  if (got == ERROR_FILE_NOT_FOUND || got == ERROR_PATH_NOT_FOUND) return {};
  if (got != ERROR_SUCCESS) return fail(windowsError("chmod " + utf8Of(shown), got));
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ::GetSecurityDescriptorControl(descriptor, &control, &revision);
  const SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED) != 0
                                                                     ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                     : UNPROTECTED_DACL_SECURITY_INFORMATION);
  const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  const DWORD set = ::SetSecurityInfo(handle, SE_FILE_OBJECT, what, nullptr, nullptr, dacl, nullptr);
  ::LocalFree(descriptor);
  if (set != ERROR_SUCCESS) return fail(windowsError("chmod " + utf8Of(shown), set));
  return {};
}

// True when the file's access list grants nobody but the current user, the
// system and the administrators: a private file, whose replacement must be
// private from its first byte.
bool isPrivate(const fs::path& file) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  bool only = dacl != nullptr;
  for (DWORD i = 0; only && i < dacl->AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    if (::GetAce(dacl, i, reinterpret_cast<void**>(&ace)) == 0) {
      only = false;
    } else if (ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE) {
      auto* sid = reinterpret_cast<PSID>(&ace->SidStart);
      only = ::IsWellKnownSid(sid, WinLocalSystemSid) != 0 ||
             ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid) != 0 || isCurrentUser(sid);
    }
  }
  ::LocalFree(descriptor);
  return only;
}

}  // namespace

Result<std::vector<std::string>> listDir(const fs::path& dir) {
  WIN32_FIND_DATAW found{};
  const std::wstring pattern = (dir / L"*").native();
  HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
  std::vector<std::string> names;
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    if (err == ERROR_FILE_NOT_FOUND) return names;  // nothing at all, not even "." (a drive's root)
    return fail(windowsError("open " + utf8Of(dir), err));
  }
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(narrow(name));
  } while (::FindNextFileW(search, &found) != 0);
  const DWORD err = ::GetLastError();
  ::FindClose(search);
  if (err != ERROR_NO_MORE_FILES) return fail(windowsError("readdirent " + utf8Of(dir), err));
  return names;
}

Result<bool> makeNewDir(const fs::path& dir) {
  if (::CreateDirectoryW(dir.c_str(), nullptr) != 0) return true;
  const DWORD err = ::GetLastError();
  if (err == ERROR_ALREADY_EXISTS) return false;
  return fail(windowsError("mkdir " + utf8Of(dir), err));
}

Status writeFileAtomic(const fs::path& path, std::string_view data, FileMode mode) {
  // The new text is written under a hidden name that is removed if anything
  // fails, and Ctrl+C waits until the file is replaced (sys/interrupt).
  InterruptScope interruptScope;
  TAVIK_TRY_ASSIGN(const fs::path target, linkTarget(path));
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = L".";
  // A private file is replaced by one that grants its owner alone access
  // from the start; any other keeps the access list of the file it replaces.
  const bool keepPrivate = isPrivate(target);
  TAVIK_TRY_ASSIGN(UnnamedFile file, createUnnamedFile(dir, path, keepPrivate ? 0600 : mode));
  if (!keepPrivate) TAVIK_TRY(keepAccessOf(target, file.fd, path));
  const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(file.fd));
  if (!writeAllToHandle(handle, data)) return fail(windowsError("write " + utf8Of(path), ::GetLastError()));
  return publish(file, target);
}

Status renamePath(const fs::path& from, const fs::path& to) {
  DWORD error = ERROR_SUCCESS;
  if (moveWithRetries(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH, error)) return {};
  return fail(windowsError("rename " + utf8Of(from) + " " + utf8Of(to), error));
}

Status writeNewFile(const fs::path& path, std::string_view data, FileMode mode) {
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  if (ownerOnly(mode)) {
    attributes.lpSecurityDescriptor = ownerOnlySecurity();
    if (attributes.lpSecurityDescriptor == nullptr) {
      return fail(windowsError("open " + utf8Of(path), ::GetLastError()));
    }
  }
  const DWORD flags = (mode & 0200U) == 0 ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
  Handle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, flags, nullptr));
  const DWORD openError = ::GetLastError();
  if (attributes.lpSecurityDescriptor != nullptr) ::LocalFree(attributes.lpSecurityDescriptor);
  if (!file) return fail(windowsError("open " + utf8Of(path), openError));
  if (!writeAllToHandle(file.h, data) || ::FlushFileBuffers(file.h) == 0) {
    const DWORD err = ::GetLastError();
    ::CloseHandle(file.h);
    file.h = INVALID_HANDLE_VALUE;
    ::DeleteFileW(path.c_str());
    return fail(windowsError("write " + utf8Of(path), err));
  }
  return {};
}

}  // namespace tavik::sys
