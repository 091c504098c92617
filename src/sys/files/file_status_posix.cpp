/*
 * Fills FileStatus from stat, lstat or fstat and wraps an opened descriptor in an InputFile; the
 * shared statusOf turns a call's result and errno into either a status or a bare reason. Opening
 * reads the status through the descriptor, so it describes the very file that later reads come
 * from.
 */
#include "sys/files/file_status.hpp"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavik::sys {
namespace {

FileType typeOf(mode_t mode) {
  if (S_ISREG(mode)) return FileType::kRegular;
  if (S_ISDIR(mode)) return FileType::kDirectory;
  if (S_ISLNK(mode)) return FileType::kSymlink;
  if (S_ISSOCK(mode)) return FileType::kSocket;
  return FileType::kOther;
}

// errno is read at once, before anything can change it; ENOENT becomes kNotFound, which isMissing
// tests for.
Result<FileStatus> statusOf(int result, const struct stat& st) {
  if (result != 0) {
    const int err = errno;
    return fail(std::strerror(err), err == ENOENT ? ErrorKind::kNotFound : ErrorKind::kGeneric);
  }
  FileStatus status;
  status.type = typeOf(st.st_mode);
  status.size = static_cast<uint64_t>(st.st_size);
  // Keeps the permission, set-ID and sticky bits: an st_mode of 0100644 gives 0644.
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

// A null times argument sets both access and modification time to now.
bool touch(const std::filesystem::path& path) { return ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0) == 0; }

Result<std::optional<InputFile>> InputFile::openNoFollow(const std::filesystem::path& path) {
  // O_NOFOLLOW makes a final symbolic link fail with ELOOP, taken here as no file rather than an
  // error; O_NONBLOCK opens a FIFO without waiting for a writer.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (descriptor < 0 && errno == ELOOP) return std::optional<InputFile>();
  if (descriptor < 0) return fail(errnoError("open " + path.string(), errno));
  struct stat st {};
  const int result = ::fstat(descriptor, &st);
  auto status = statusOf(result, st);
  if (!status) {
    ::close(descriptor);
    return wrap("stat " + path.string(), status.error());
  }
  return std::optional<InputFile>(InputFile(descriptor, path, *status));
}

Result<InputFile> InputFile::open(const std::filesystem::path& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return fail(errnoError("open " + path.string(), errno));
  struct stat st {};
  const int result = ::fstat(descriptor, &st);
  auto status = statusOf(result, st);
  if (!status) {
    ::close(descriptor);
    return wrap("stat " + path.string(), status.error());
  }
  return InputFile(descriptor, path, *status);
}

Result<size_t> InputFile::readAt(std::uint64_t offset, char* data, size_t size) const {
  for (;;) {
    // pread reads at the given offset and leaves the descriptor's own position where it was, so
    // read keeps its place.
    const ssize_t n = ::pread(descriptor_, data, size, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return fail(errnoError("read", errno));
  }
}

Result<size_t> InputFile::read(char* data, size_t size) {
  for (;;) {
    const ssize_t n = ::read(descriptor_, data, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return fail(errnoError("read " + path_.string(), errno));
  }
}

}  // namespace tavik::sys
