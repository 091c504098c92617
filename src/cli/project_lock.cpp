/*
 * Takes the project lock file. With createFolder the tool folder is made first, and a failure is
 * passed on. Without createFolder, a missing or unreadable folder yields a default FileLock and no
 * lock file is touched.
 */
#include "cli/project_lock.hpp"

#include "config/project_tree.hpp"
#include "sys/files.hpp"

namespace tavik::cli {

sys::Result<sys::FileLock> lockProject(const std::filesystem::path& projectDir, bool createFolder) {
  const std::filesystem::path folder = projectDir / config::kTavikDir;
  if (createFolder) {
    if (auto made = sys::makeDirs(folder); !made) return sys::fail(made.error());
  } else {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return sys::FileLock{};
  }
  auto lock = sys::tryLockFile(projectDir / config::kLockFile);
  // The lock file opened but another process holds it, so the busy message is returned; an open
  // failure passes through as is.
  if (lock && !lock->held()) return sys::fail(kProjectBusyMessage);
  return lock;
}

}  // namespace tavik::cli
