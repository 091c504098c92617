// What sys/file_lock does alike on every system: moving a lock and letting it
// go at the end of its scope.

#include "sys/files/file_lock.hpp"

#include "sys/files/release_steps_internal.hpp"

namespace tavik::sys {

FileLock::FileLock(FileLock&& other) noexcept
    : fd(other.fd), path(std::move(other.path)), removal(other.removal) {
  other.fd = -1;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    releaseLock(*this);
    fd = other.fd;
    path = std::move(other.path);
    removal = other.removal;
    other.fd = -1;
  }
  return *this;
}

FileLock::~FileLock() { releaseLock(*this); }

}  // namespace tavik::sys
