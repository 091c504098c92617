/*
 * Implements the descriptor helpers with POSIX calls; every descriptor made here carries
 * close-on-exec, and each failure reports errno under the verb and name the caller passes.
 */
#include "sys/files/file_descriptor.hpp"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace tavik::sys {

Result<int> createTruncated(const std::filesystem::path& path) {
  // The mode 0666 is masked by the umask, so with a umask of 022 the file gets 0644.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(errnoError("open " + path.string(), errno));
  return fd;
}

Result<int> duplicateDescriptor(int fd, const std::string& shown) {
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return fail(errnoError("dup " + shown, errno));
  return own;
}

Status writeAllTo(int fd, const void* data, size_t size, const std::string& shown) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    // A short write moves the pointer on and loops again; EINTR retries without moving.
    const ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errnoError("write " + shown, errno));
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

Status closeDescriptor(int fd, const std::string& shown) {
  if (::close(fd) != 0) return fail(errnoError("close " + shown, errno));
  return {};
}

void closeQuietly(int fd) { ::close(fd); }

}  // namespace tavik::sys
