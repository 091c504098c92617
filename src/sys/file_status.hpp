#pragma once
// What a path names, as the operating system reports it: its type, size,
// permission bits and modification time.

#include <cstdint>
#include <filesystem>

#include "sys/error.hpp"

namespace tavik::sys {

enum class FileType { kRegular, kDirectory, kSymlink, kSocket, kOther };

struct FileStatus {
  FileType type = FileType::kOther;
  uint64_t size = 0;
  unsigned permissions = 0;     // the permission bits (0777 with the set-ID and sticky bits)
  int64_t modifiedSeconds = 0;  // last modification, whole seconds since the epoch
};

// The status of what the path names, symbolic links followed. A failure
// carries the system's reason alone, for the caller to put after what it
// looked up; its kind is kNotFound when nothing is there.
Result<FileStatus> fileStatus(const std::filesystem::path& path);
// The same for the path itself: a final symbolic link is not followed.
Result<FileStatus> linkStatus(const std::filesystem::path& path);

// True only when a lookup (links followed) says that nothing is there; any
// other failure counts as something there.
bool isMissing(const std::filesystem::path& path);

}  // namespace tavik::sys
