#pragma once
// What a path names, as the operating system reports it: its type, size,
// permission bits and modification time.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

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
// True only when a lookup of the path itself (a final symbolic link not
// followed) says that nothing is there, not even a dangling link; a folder
// that cannot be looked into counts as something there.
bool certainlyMissing(const std::filesystem::path& path);

// Sets the access and modification times of what the path names (links
// followed) to now; false when that fails.
bool touch(const std::filesystem::path& path);

// A file opened for reading; opening does not wait (a FIFO is opened, not
// waited on).
class InputFile {
 public:
  // Opens what the path names (links followed) for reading. Fails with
  // "open <path>: reason", or "stat <path>: reason" when the opened file's
  // status cannot be read.
  static Result<InputFile> open(const std::filesystem::path& path);
  // Opens the file as it stands at its path: none when the path is a symbolic link (or
  // leads through too many of them). Fails with "open <path>: reason", or
  // "stat <path>: reason" when the opened file's status cannot be read.
  static Result<std::optional<InputFile>> openNoFollow(const std::filesystem::path& path);
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) = delete;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // The status of the opened file (not of whatever the path names by now).
  [[nodiscard]] const FileStatus& status() const { return status_; }
  // Reads up to `size` bytes into `data`; 0 at the end of the file. A read
  // interrupted by a signal is tried again. Fails with "read <path>: reason".
  Result<size_t> read(char* data, size_t size);
  // Reads up to `size` bytes from `offset` without moving on, for a file sent
  // more than once; 0 at the end of the file. Fails with "read: reason" (the
  // caller names the file).
  Result<size_t> readAt(std::uint64_t offset, char* data, size_t size) const;

 private:
  InputFile(int descriptor, std::filesystem::path path, FileStatus status);

  int descriptor_ = -1;
  std::filesystem::path path_;
  FileStatus status_;
};

}  // namespace tavik::sys
