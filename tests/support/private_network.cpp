/*
 * Moves the calling thread into a fresh network namespace with loopback up, or, when that fails,
 * takes an exclusive lock on a shared file; the destructor undoes whichever was done.
 */
#include "support/private_network.hpp"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavik::test {
namespace {

bool bringLoopbackUp() {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq req{};
  std::strncpy(req.ifr_name, "lo", IFNAMSIZ - 1);
  // The current flags are read first so that setting them only adds UP and RUNNING.
  bool ok = ::ioctl(fd, SIOCGIFFLAGS, &req) == 0;
  if (ok) {
    req.ifr_flags = static_cast<short>(req.ifr_flags | IFF_UP | IFF_RUNNING);
    ok = ::ioctl(fd, SIOCSIFFLAGS, &req) == 0;
  }
  ::close(fd);
  return ok;
}

}  // namespace

PrivateNetwork::PrivateNetwork() {
  // The thread's own namespace is opened first so a failed loopback or the destructor can go back
  // to it; without it, no namespace is tried.
  originalNs_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  if (originalNs_ >= 0 && ::unshare(CLONE_NEWNET) == 0) {
    if (bringLoopbackUp()) {
      isolated = true;
      return;
    }
    ::setns(originalNs_, CLONE_NEWNET);
  }
  lockFd_ = ::open("/tmp/tavik-test-fixed-ports.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666);
  if (lockFd_ >= 0) {
    // Blocks until no other holder has the lock, retrying when a signal interrupts; closing the
    // descriptor releases it.
    while (::flock(lockFd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
}

PrivateNetwork::~PrivateNetwork() {
  if (isolated) ::setns(originalNs_, CLONE_NEWNET);
  if (originalNs_ >= 0) ::close(originalNs_);
  if (lockFd_ >= 0) ::close(lockFd_);
}

}  // namespace tavik::test
