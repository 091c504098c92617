/*
 * Takes the project lock through sys::tryLockFile, creating .tavik first only when asked.
 */
#include "project/lock.hpp"

#include "project/paths.hpp"
#include "sys/files/files.hpp"
#include "sys/try.hpp"

namespace tavik::project {

sys::Result<sys::FileLock> lockProject(const std::filesystem::path& projectDir, bool createFolder) {
  const std::filesystem::path folder = projectDir / project::kTavikDir;
  if (createFolder) {
    TAVIK_TRY(sys::makeDirs(folder));
  } else {
    std::error_code ec;
    // A missing .tavik, or one whose type cannot be read, gives an empty FileLock that holds
    // nothing.
    if (!std::filesystem::is_directory(folder, ec)) return sys::FileLock{};
  }
  auto lock = sys::tryLockFile(projectDir / project::kLockFile);
  // A lock that was returned but is not held means another process has it, and that gives the busy
  // error. A failure of tryLockFile itself passes through unchanged.
  if (lock && !lock->held()) return sys::fail(kProjectBusyMessage);
  return lock;
}

}  // namespace tavik::project
