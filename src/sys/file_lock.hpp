#pragma once
// An advisory lock (flock) on a file, held while the object lives. The kernel
// releases it when the process ends in any way, so a killed run never leaves
// a stale lock behind.

#include <filesystem>

#include "sys/error.hpp"

namespace tavik::sys {

struct FileLock {
  int fd = -1;  // -1: another process holds the lock

  bool held() const { return fd >= 0; }

  FileLock() = default;
  FileLock(FileLock&& other) noexcept : fd(other.fd) { other.fd = -1; }
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();
};

// Takes the exclusive lock of `path` (created empty, mode 0644 as masked by
// the umask, when missing) without waiting; a lock that is not held() when
// another process holds it. The descriptor is closed on exec, so no child
// program holds it.
Result<FileLock> tryLockFile(const std::filesystem::path& path);

}  // namespace tavik::sys
