#pragma once
// Whole-file reads and writes. Every whole-file write of a user's file goes
// through writeFileAtomic, so a crash or a full disk never leaves half a file.

#include <filesystem>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "sys/error.hpp"

namespace tavik::sys {

namespace fs = std::filesystem;

// Reads the whole file. A missing file gives an error of kind NotFound.
Result<std::string> readFile(const fs::path& path);

// Creates the folder and its missing parents with mode 0755.
Status makeDirs(const fs::path& dir);

// Writes `data` to a temporary file in the same folder, flushes it to disk and
// renames it over `path`. The file gets `mode` (0644 by default) from its
// first byte; a failure at any step removes the temporary file and leaves any
// old file untouched.
Status writeFileAtomic(const fs::path& path, std::string_view data, mode_t mode = 0644);

// Creates a new file that must not exist yet (O_EXCL), with `mode` from the
// first byte, writes `data`, and flushes it. Used for secrets (keys).
Status writeNewFile(const fs::path& path, std::string_view data, mode_t mode);

// True when something exists at the path (a failed lookup counts as absent).
bool exists(const fs::path& path);

}  // namespace tavik::sys
