#pragma once
// Files that have no name while they are written: an interrupted or killed
// run leaves nothing behind, and no other run can see, read or replace them.
// Where the file system cannot make a file without a name (no O_TMPFILE),
// a hidden uniquely named file stands in and is removed when the object goes.

#include <filesystem>
#include <string>

#include "sys/error.hpp"
#include "sys/files/file_mode.hpp"

namespace tavik::sys {

struct UnnamedFile {
  int fd = -1;                    // open for reading and writing; used within sys/ only
  std::filesystem::path dir;      // the folder it lives in
  std::filesystem::path standIn;  // the hidden name of the fallback, while it exists

  UnnamedFile() = default;
  UnnamedFile(UnnamedFile&& other) noexcept;
  UnnamedFile& operator=(UnnamedFile&& other) noexcept;
  UnnamedFile(const UnnamedFile&) = delete;
  UnnamedFile& operator=(const UnnamedFile&) = delete;
  ~UnnamedFile();  // closes it; the stand-in name is removed
};

// A new empty file in `dir` with `mode` as masked by the umask. `shownPath`
// names it in error texts.
Result<UnnamedFile> createUnnamedFile(const std::filesystem::path& dir,
                                      const std::filesystem::path& shownPath, FileMode mode = 0644);

// Reads the whole file back through its descriptor.
Result<std::string> readBack(const UnnamedFile& file, const std::filesystem::path& shownPath);

// Flushes the file to disk and gives it the name `path` (in its folder),
// replacing what was there in one step. Afterwards the object no longer
// refers to a name.
Status publish(UnnamedFile& file, const std::filesystem::path& path);

}  // namespace tavik::sys
