#include "sys/files/unnamed_file.hpp"

#include <fcntl.h>
#include <io.h>

#include <windows.h>

#include "sys/files/files.hpp"
#include "sys/files/release_steps_internal.hpp"
#include "sys/host/wide.hpp"
#include "sys/host/windows_support_internal.hpp"

// Windows has no file without a name: the file gets a hidden unique name in
// its folder, opened by no one else, and marked for deletion at once, so that
// Windows removes it when the handle closes (also when the process is killed).
// Publishing takes the mark off, closes the file and moves it over the target.

namespace tavik::sys {
namespace {

HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

bool markForDeletion(int fd, bool remove) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = remove ? TRUE : FALSE;
  return ::SetFileInformationByHandle(handleOf(fd), FileDispositionInfo, &disposition, sizeof disposition) !=
         0;
}

}  // namespace

void discardUnnamedFile(UnnamedFile& file) {
  if (file.fd >= 0) ::_close(file.fd);
  file.fd = -1;
  if (!file.standIn.empty()) ::DeleteFileW(file.standIn.c_str());
  file.standIn.clear();
}

Result<UnnamedFile> createUnnamedFile(const std::filesystem::path& dir,
                                      const std::filesystem::path& shownPath, FileMode mode) {
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  if (ownerOnly(mode)) {
    attributes.lpSecurityDescriptor = ownerOnlySecurity();
    if (attributes.lpSecurityDescriptor == nullptr) {
      return fail(windowsError("open " + utf8Of(shownPath), ::GetLastError()));
    }
  }
  DWORD error = ERROR_FILE_EXISTS;
  UnnamedFile file;
  file.dir = dir;
  for (int attempt = 0; attempt < 8 && error == ERROR_FILE_EXISTS; ++attempt) {
    std::filesystem::path name = dir / pathFromUtf8(".tavik-tmp-" + randomSuffix(12));
    // Others may delete it (and so replace it) only; nobody else reads it.
    HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC,
                                  FILE_SHARE_DELETE, &attributes, CREATE_NEW,
                                  FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      error = ::GetLastError();
      continue;
    }
    file.fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY | _O_NOINHERIT);
    if (file.fd < 0) {
      error = ::GetLastError();
      ::CloseHandle(handle);
      ::DeleteFileW(name.c_str());
      break;
    }
    file.standIn = std::move(name);
    markForDeletion(file.fd, true);  // where this fails, the destructor still removes it
    error = ERROR_SUCCESS;
  }
  if (attributes.lpSecurityDescriptor != nullptr) ::LocalFree(attributes.lpSecurityDescriptor);
  if (error != ERROR_SUCCESS) return fail(windowsError("open " + utf8Of(shownPath), error));
  return file;
}

Result<std::string> readBack(const UnnamedFile& file, const std::filesystem::path& shownPath) {
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(handleOf(file.fd), &size) == 0) {
    return fail(windowsError("stat " + utf8Of(shownPath), ::GetLastError()));
  }
  std::string data(static_cast<size_t>(size.QuadPart), '\0');
  size_t have = 0;
  while (have < data.size()) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(have);
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(have) >> 32);
    const size_t left = data.size() - have;
    DWORD n = 0;
    if (::ReadFile(handleOf(file.fd), data.data() + have,
                   left > (1U << 30) ? (1U << 30) : static_cast<DWORD>(left), &n, &at) == 0) {
      const DWORD err = ::GetLastError();
      if (err != ERROR_HANDLE_EOF) return fail(windowsError("read " + utf8Of(shownPath), err));
    }
    if (n == 0) return fail("read " + utf8Of(shownPath) + ": the file became shorter while it was read");
    have += n;
  }
  return data;
}

Status publish(UnnamedFile& file, const std::filesystem::path& path) {
  if (::FlushFileBuffers(handleOf(file.fd)) == 0) {
    return fail(windowsError("write " + utf8Of(path), ::GetLastError()));
  }
  if (!markForDeletion(file.fd, false)) return fail(windowsError("write " + utf8Of(path), ::GetLastError()));
  // The published file is an ordinary one, no longer hidden (zero times
  // leave the times as they are).
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (::SetFileInformationByHandle(handleOf(file.fd), FileBasicInfo, &basic, sizeof basic) == 0) {
    return fail(windowsError("write " + utf8Of(path), ::GetLastError()));
  }
  // Closed first: Windows moves no file that is open without shared deletion.
  ::_close(file.fd);
  file.fd = -1;
  DWORD error = ERROR_SUCCESS;
  if (!moveWithRetries(file.standIn, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH, error))
    return fail(windowsError("write " + utf8Of(path), error));
  file.standIn.clear();
  return {};
}

}  // namespace tavik::sys
