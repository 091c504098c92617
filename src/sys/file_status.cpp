/*
 * Turns stat and lstat results into FileStatus values: both lookups hand their return code and
 * buffer to one converter, which reads errno on failure and otherwise copies the fields.
 */
#include "sys/file_status.hpp"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace tavik::sys {
namespace {

FileType typeOf(mode_t mode) {
  if (S_ISREG(mode)) return FileType::kRegular;
  if (S_ISDIR(mode)) return FileType::kDirectory;
  if (S_ISLNK(mode)) return FileType::kSymlink;
  if (S_ISSOCK(mode)) return FileType::kSocket;
  // Block and character devices and FIFOs all fall to kOther.
  return FileType::kOther;
}

Result<FileStatus> statusOf(int result, const struct stat& st) {
  if (result != 0) {
    // errno is saved at once, before strerror or fail could change it.
    const int err = errno;
    return fail(std::strerror(err), err == ENOENT ? ErrorKind::kNotFound : ErrorKind::kGeneric);
  }
  FileStatus status;
  status.type = typeOf(st.st_mode);
  status.size = static_cast<uint64_t>(st.st_size);
  // 07777 keeps the permission, set-ID and sticky bits and drops the type bits; for example,
  // 0100644 gives 0644.
  status.permissions = static_cast<unsigned>(st.st_mode & 07777);
  status.modifiedSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  return status;
}

}  // namespace

Result<FileStatus> fileStatus(const std::filesystem::path& path) {
  struct stat st {};
  const int result = ::stat(path.c_str(), &st);
  return statusOf(result, st);
}

Result<FileStatus> linkStatus(const std::filesystem::path& path) {
  struct stat st {};
  const int result = ::lstat(path.c_str(), &st);
  return statusOf(result, st);
}

bool isMissing(const std::filesystem::path& path) {
  auto status = fileStatus(path);
  return !status && status.error().is(ErrorKind::kNotFound);
}

}  // namespace tavik::sys
