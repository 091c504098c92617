#pragma once
// An exclusive advisory lock (flock) on a lock file, held while the object
// lives. The file exists only while the lock is held: it is removed when the
// lock is released, also when the tool ends by an interrupting signal
// (sys/interrupt). The kernel releases the lock when the process ends in any
// way, so even a killed run leaves at most an unlocked file, which the next
// run takes over.

#include <filesystem>

#include "sys/error.hpp"

namespace tavik::sys {

class FileLock {
 public:
  bool held() const { return fd >= 0; }

  FileLock() = default;
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();  // removes the file, then releases the lock

 private:
  // What each system's file_lock_*.cpp fills in and lets go of.
  friend Result<FileLock> tryLockFile(const std::filesystem::path& path);
  friend void releaseLock(FileLock& lock);

  int fd = -1;  // -1: not held (another process holds the lock)
  std::filesystem::path path;
  int removal = -1;  // its place among the files removed when the tool ends by a signal
};

// Takes the lock of `path` (the file created with mode 0644 as masked by the
// umask) without waiting; a lock that is not held() when another process
// holds it. A file that another process removed while this one waited for it
// is not taken for the lock. The descriptor is closed on exec, so no child
// program holds it.
Result<FileLock> tryLockFile(const std::filesystem::path& path);

}  // namespace tavik::sys
