#include "sys/files/file_lock.hpp"

#include <fcntl.h>
#include <io.h>

#include <windows.h>

#include "sys/files/release_steps_internal.hpp"
#include "sys/host/wide.hpp"
#include "sys/host/windows_support_internal.hpp"
#include "sys/process/interrupt.hpp"

namespace tavik::sys {
namespace {

HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

// True when both handles are the same file.
bool sameFile(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION x{}, y{};
  return ::GetFileInformationByHandle(a, &x) != 0 && ::GetFileInformationByHandle(b, &y) != 0 &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

}  // namespace

void releaseLock(FileLock& lock) {
  if (lock.fd < 0) return;
  // Removed while still locked, so no other run can lock this file after it
  // lost its name (others open it sharing deletion, so the name goes now).
  ::DeleteFileW(lock.path.c_str());
  dropRemovalOnEnd(lock.removal);
  ::_close(lock.fd);
  lock.fd = -1;
}

Result<FileLock> tryLockFile(const std::filesystem::path& path) {
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  for (;;) {
    HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return fail(windowsError("open " + utf8Of(path), ::GetLastError()));
    OVERLAPPED whole{};
    if (::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                     &whole) == 0) {
      const DWORD err = ::GetLastError();
      ::CloseHandle(handle);
      if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) return FileLock{};
      return fail(windowsError("flock " + utf8Of(path), err));
    }
    // The holder before us may have removed the file after we opened it:
    // then the lock is on a file nobody else will look at; take the new one.
    HANDLE named = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    const bool same = named != INVALID_HANDLE_VALUE && sameFile(handle, named);
    if (named != INVALID_HANDLE_VALUE) ::CloseHandle(named);
    if (same) {
      const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_NOINHERIT);
      if (fd < 0) {
        ::CloseHandle(handle);
        return fail(errnoError("open " + utf8Of(path), EMFILE));
      }
      FileLock lock;
      lock.fd = fd;
      lock.path = path;
      lock.removal = addRemovalOnEnd(path);
      return lock;
    }
    ::CloseHandle(handle);
  }
}

}  // namespace tavik::sys
