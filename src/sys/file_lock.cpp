/*
 * Takes an exclusive flock on a file without waiting, and ties it to a movable owner whose
 * destructor closes the descriptor and so releases the lock.
 */
#include "sys/file_lock.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tavik::sys {

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd >= 0) ::close(fd);
    fd = other.fd;
    other.fd = -1;
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd >= 0) ::close(fd);
}

Result<FileLock> tryLockFile(const std::filesystem::path& path) {
  FileLock lock;
  // O_NOFOLLOW refuses to open a symbolic link at the path.
  lock.fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (lock.fd < 0) return fail(errnoError("open " + path.string(), errno));
  // EINTR retries; on EWOULDBLOCK an empty lock is returned, and the local lock's destructor
  // closes the descriptor it opened.
  while (::flock(lock.fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return FileLock{};
    return fail(errnoError("flock " + path.string(), errno));
  }
  return lock;
}

}  // namespace tavik::sys
