#pragma once
// One command at a time writes a project. build (and the build of deploy and
// of dev), init, upgrade and the writing actions of config hold the project
// lock, an flock on .tavik/tavik.lock (a file that exists only while it is
// held), while they write; a second one stops at once with
// kProjectBusyMessage instead of waiting behind the first.

#include <filesystem>

#include "sys/error.hpp"
#include "sys/files/file_lock.hpp"

namespace tavik::project {

inline constexpr const char* kProjectBusyMessage =
    "別の tavik がこのプロジェクトで実行中です。終わるのを待ってから、もう一度実行してください";

// Takes the lock of the project in `projectDir`. When the project has no
// .tavik folder yet, it is created only with `createFolder` (init); otherwise
// there is nothing to protect and an empty lock is returned.
sys::Result<sys::FileLock> lockProject(const std::filesystem::path& projectDir, bool createFolder = false);

}  // namespace tavik::project
