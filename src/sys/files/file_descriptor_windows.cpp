/*
 * Implements the descriptor helpers on Windows by opening or copying a system handle and wrapping
 * it in a C-library descriptor marked not inherited, so callers keep using plain int descriptors
 * on every system.
 */
#include "sys/files/file_descriptor.hpp"

#include <fcntl.h>
#include <io.h>

#include <windows.h>

#include "sys/host/wide.hpp"
#include "sys/host/windows_support_internal.hpp"

namespace tavik::sys {
namespace {

// Maps a C-library descriptor back to the system handle it wraps.
HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

}  // namespace

Result<int> createTruncated(const std::filesystem::path& path) {
  // CREATE_ALWAYS empties an existing file or makes a new one; other openers may only read while
  // it is open.
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(windowsError("open " + utf8Of(path), ::GetLastError()));
  // On success the descriptor owns the handle, so closing it closes the handle; on failure the
  // handle is closed here and the error is reported as EMFILE.
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) {
    ::CloseHandle(handle);
    return fail(errnoError("open " + utf8Of(path), EMFILE));
  }
  return fd;
}

Result<int> duplicateDescriptor(int fd, const std::string& shown) {
  HANDLE copy = nullptr;
  if (::DuplicateHandle(::GetCurrentProcess(), handleOf(fd), ::GetCurrentProcess(), &copy, 0, FALSE,
                        DUPLICATE_SAME_ACCESS) == 0) {
    return fail(windowsError("dup " + shown, ::GetLastError()));
  }
  const int own = ::_open_osfhandle(reinterpret_cast<intptr_t>(copy), _O_RDWR | _O_BINARY | _O_NOINHERIT);
  if (own < 0) {
    ::CloseHandle(copy);
    return fail(errnoError("dup " + shown, EMFILE));
  }
  return own;
}

Status writeAllTo(int fd, const void* data, size_t size, const std::string& shown) {
  if (!writeAllToHandle(handleOf(fd), std::string_view(static_cast<const char*>(data), size))) {
    return fail(windowsError("write " + shown, ::GetLastError()));
  }
  return {};
}

Status closeDescriptor(int fd, const std::string& shown) {
  if (::_close(fd) != 0) return fail(errnoError("close " + shown, errno));
  return {};
}

void closeQuietly(int fd) { ::_close(fd); }

}  // namespace tavik::sys
