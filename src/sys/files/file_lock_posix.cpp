#include "sys/files/file_lock.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sys/files/release_steps_internal.hpp"
#include "sys/process/interrupt.hpp"

namespace tavik::sys {

void releaseLock(FileLock& lock) {
  if (lock.fd < 0) return;
  // Removed while still locked, so no other run can lock this file after it
  // lost its name.
  ::unlink(lock.path.c_str());
  dropRemovalOnEnd(lock.removal);
  ::close(lock.fd);
  lock.fd = -1;
}

Result<FileLock> tryLockFile(const std::filesystem::path& path) {
  for (;;) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0) return fail(errnoError("open " + path.string(), errno));
    int rc = 0;
    while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
      int err = errno;
      ::close(fd);
      if (err == EWOULDBLOCK) return FileLock{};
      return fail(errnoError("flock " + path.string(), err));
    }
    // The holder before us may have removed the file after we opened it:
    // then the lock is on a file nobody else will look at; take the new one.
    struct stat opened {
    }, named{};
    if (::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
        opened.st_ino == named.st_ino) {
      FileLock lock;
      lock.fd = fd;
      lock.path = path;
      lock.removal = addRemovalOnEnd(path);
      return lock;
    }
    ::close(fd);
  }
}

}  // namespace tavik::sys
