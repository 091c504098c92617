#pragma once
// Holds a project's lock (an flock on .tavik/tavik.lock) as another tavik
// would, for as long as the object lives.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

namespace tavik::test {

struct HeldProjectLock {
  int fd;
  explicit HeldProjectLock(const std::filesystem::path& project)
      : fd(::open((project / ".tavik/tavik.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  }
  ~HeldProjectLock() { ::close(fd); }
  HeldProjectLock(const HeldProjectLock&) = delete;
  HeldProjectLock& operator=(const HeldProjectLock&) = delete;
};

}  // namespace tavik::test
