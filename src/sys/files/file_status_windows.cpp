/*
 * Builds FileStatus from a Windows handle and backs InputFile with one: paths are opened through
 * openPath, the handle's information becomes a status through statusOfHandle and statusOf, and an
 * opened handle is handed to a C-library descriptor that then owns it. Lookups open the path only
 * for its attributes and close the handle before returning. A lookup's failure carries the reason
 * without a leading verb, so callers can put their own in front.
 */
#include "sys/files/file_status.hpp"

#include <fcntl.h>
#include <io.h>
#include <cerrno>

#include <utility>

#include <windows.h>

#include "sys/host/wide.hpp"
#include "sys/host/windows_support_internal.hpp"

// Windows keeps no permission bits: a file reads as 0644 (0444 when it is
// read-only) and a folder as 0755, as the C library here reports them.

namespace tavik::sys {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Seconds between 1601-01-01 (Windows' epoch) and 1970-01-01.
constexpr int64_t kEpochOffsetSeconds = 11644473600LL;

// Junctions (mount points) count as links too, so linkStatus and openNoFollow treat them as a link
// rather than a folder.
bool isSymlink(DWORD attributes, DWORD reparseTag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (reparseTag == IO_REPARSE_TAG_SYMLINK || reparseTag == IO_REPARSE_TAG_MOUNT_POINT);
}

FileStatus statusOf(DWORD attributes, DWORD sizeHigh, DWORD sizeLow, FILETIME modified, bool link,
                    DWORD type) {
  FileStatus status;
  if (link) {
    status.type = FileType::kSymlink;
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    status.type = FileType::kDirectory;
  } else if (type == FILE_TYPE_DISK) {
    status.type = FileType::kRegular;
  }
  // The size comes in two 32-bit halves: a high half of 1 and a low half of 5 give 4294967301.
  status.size = (static_cast<uint64_t>(sizeHigh) << 32) | sizeLow;
  const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  // Permissions are derived, not read: a folder gives 0755, a read-only file 0444, any other file
  // 0644.
  status.permissions = status.type == FileType::kDirectory ? 0755U : (readOnly ? 0444U : 0644U);
  const uint64_t ticks = (static_cast<uint64_t>(modified.dwHighDateTime) << 32) | modified.dwLowDateTime;
  // FILETIME counts 100-nanosecond ticks since 1601, so dividing by ten million gives seconds, and
  // subtracting the offset makes the start of 1970 come out as 0.
  status.modifiedSeconds = static_cast<int64_t>(ticks / 10000000ULL) - kEpochOffsetSeconds;
  return status;
}

Result<FileStatus> statusOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(handle, &info) == 0) {
    const DWORD err = ::GetLastError();
    // substr(2) drops the separator that the empty prefix leaves ahead of the reason, leaving the
    // bare reason.
    return fail(windowsError("", err).message.substr(2));
  }
  FILE_ATTRIBUTE_TAG_INFO tag{};
  bool link = false;
  // The reparse tag is asked for only when the attributes mark a reparse point; if that query
  // fails, the entry is not taken for a link.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
      ::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) != 0) {
    link = isSymlink(tag.FileAttributes, tag.ReparseTag);
  }
  return statusOf(info.dwFileAttributes, info.nFileSizeHigh, info.nFileSizeLow, info.ftLastWriteTime, link,
                  ::GetFileType(handle));
}

// Opens what the path names (or the link itself) for reading its status or
// its bytes; a folder opens too.
HANDLE openPath(const std::filesystem::path& path, DWORD access, bool followLinks) {
  // Backup semantics let a folder be opened; when links are not followed, the reparse flag opens a
  // link itself instead of its target.
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  // Sharing read, write and delete keeps this open from blocking other programs that rename or
  // remove the file meanwhile.
  return ::CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
}

Result<FileStatus> lookUp(const std::filesystem::path& path, bool followLinks) {
  HANDLE handle = openPath(path, FILE_READ_ATTRIBUTES, followLinks);
  if (handle == INVALID_HANDLE_VALUE) {
    const Error error = windowsError("", ::GetLastError());
    return fail(error.message.substr(2), error.kind);
  }
  auto status = statusOfHandle(handle);
  ::CloseHandle(handle);
  return status;
}

}  // namespace

Result<FileStatus> fileStatus(const std::filesystem::path& path) { return lookUp(path, true); }

Result<FileStatus> linkStatus(const std::filesystem::path& path) { return lookUp(path, false); }

bool isMissing(const std::filesystem::path& path) {
  auto status = fileStatus(path);
  return !status && status.error().is(ErrorKind::kNotFound);
}

bool touch(const std::filesystem::path& path) {
  HANDLE handle = openPath(path, FILE_WRITE_ATTRIBUTES, true);
  if (handle == INVALID_HANDLE_VALUE) return false;
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  // The null creation time is left as it was; access and modification both become now.
  const bool done = ::SetFileTime(handle, nullptr, &now, &now) != 0;
  ::CloseHandle(handle);
  return done;
}

Result<std::optional<InputFile>> InputFile::openNoFollow(const std::filesystem::path& path) {
  HANDLE handle = openPath(path, GENERIC_READ, false);
  if (handle == INVALID_HANDLE_VALUE) return fail(windowsError("open " + utf8Of(path), ::GetLastError()));
  auto status = statusOfHandle(handle);
  if (!status) {
    ::CloseHandle(handle);
    return wrap("stat " + utf8Of(path), status.error());
  }
  if (status->type == FileType::kSymlink) {
    ::CloseHandle(handle);
    return std::optional<InputFile>();
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) {
    ::CloseHandle(handle);
    return fail(errnoError("open " + utf8Of(path), EMFILE));
  }
  return std::optional<InputFile>(InputFile(fd, path, *status));
}

Result<InputFile> InputFile::open(const std::filesystem::path& path) {
  HANDLE handle = openPath(path, GENERIC_READ, true);
  if (handle == INVALID_HANDLE_VALUE) return fail(windowsError("open " + utf8Of(path), ::GetLastError()));
  auto status = statusOfHandle(handle);
  if (!status) {
    ::CloseHandle(handle);
    return wrap("stat " + utf8Of(path), status.error());
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) {
    ::CloseHandle(handle);
    return fail(errnoError("open " + utf8Of(path), EMFILE));
  }
  return InputFile(fd, path, *status);
}

Result<size_t> InputFile::readAt(std::uint64_t offset, char* data, size_t size) const {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD n = 0;
  // ReadFile takes a DWORD count, so one call reads at most 1 GiB: a request of 3 GiB returns at
  // most 1073741824 bytes.
  const DWORD chunk = size > (1U << 30) ? (1U << 30) : static_cast<DWORD>(size);
  const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor_));
  // A read at an offset moves the file's position on Windows: it is put back.
  LARGE_INTEGER position{};
  const LARGE_INTEGER none{};
  ::SetFilePointerEx(handle, none, &position, FILE_CURRENT);
  const BOOL done = ::ReadFile(handle, data, chunk, &n, &at);
  // The error is taken before the position is restored, since that call could replace it.
  const DWORD err = ::GetLastError();
  ::SetFilePointerEx(handle, position, nullptr, FILE_BEGIN);
  if (done == 0) {
    if (err == ERROR_HANDLE_EOF) return size_t{0};
    return fail(windowsError("read", err));
  }
  return static_cast<size_t>(n);
}

Result<size_t> InputFile::read(char* data, size_t size) {
  DWORD n = 0;
  const DWORD chunk = size > (1U << 30) ? (1U << 30) : static_cast<DWORD>(size);
  if (::ReadFile(reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor_)), data, chunk, &n, nullptr) == 0) {
    const DWORD err = ::GetLastError();
    // A pipe whose writer has closed reads as end of file, like the end of a disk file.
    if (err == ERROR_HANDLE_EOF || err == ERROR_BROKEN_PIPE) return size_t{0};
    return fail(windowsError("read " + utf8Of(path_), err));
  }
  return static_cast<size_t>(n);
}

}  // namespace tavik::sys
