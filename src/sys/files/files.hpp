#pragma once
// Whole-file reads and writes. Every whole-file write of a user's file goes
// through writeFileAtomic, so a crash or a full disk never leaves half a file.

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "sys/error.hpp"
#include "sys/files/file_mode.hpp"

namespace tavik::sys {

namespace fs = std::filesystem;

inline constexpr uint64_t kNoSizeLimit = std::numeric_limits<uint64_t>::max();
// The project's own small files read whole (settings, manifests, loader
// metadata, package.json, the licence) are refused beyond this size.
inline constexpr uint64_t kMaxProjectFileBytes = 16 << 20;

// Reads the whole file. Only a regular file is read (symbolic links are
// followed): a FIFO, device or socket is an error "read <path>: not a regular
// file" at once, never a wait. A file larger than `maxBytes` (also one that
// grows beyond it while it is read) is an error "read <path>: larger than N
// bytes". A missing file gives an error of kind kNotFound.
Result<std::string> readFile(const fs::path& path, uint64_t maxBytes = kNoSizeLimit);

// The names in a folder but "." and "..", in no particular order. Fails with
// "open <dir>: reason" or "readdirent <dir>: reason".
Result<std::vector<std::string>> listDir(const fs::path& dir);

// Creates the folder and its missing parents with mode 0755.
Status makeDirs(const fs::path& dir);
// Creates one new folder with mode 0755 (its parent must exist): false when
// something is already there, so two callers never get the same folder.
Result<bool> makeNewDir(const fs::path& dir);

// Writes `data` to a file without a name in the same folder (sys/unnamed_file),
// flushes it to disk and gives it the name `path` in one step. When `path` is
// a symbolic link, the write goes through to the file the link leads to,
// written beside it, and the link stays. A new file gets `mode` (0644 by
// default) as masked by the umask; a file that replaces an existing one never
// gets a bit that the existing one did not have, so a private file stays
// private. A failure at any step leaves any old file untouched, and
// SIGINT/SIGTERM/SIGHUP wait until the write is done (sys/interrupt), so
// neither leaves a temporary file behind.
Status writeFileAtomic(const fs::path& path, std::string_view data, FileMode mode = 0644);

// Creates a new file that must not exist yet (O_EXCL), with `mode` (masked by
// the umask) from the first byte, writes `data`, and flushes it. Used for
// secrets (keys).
Status writeNewFile(const fs::path& path, std::string_view data, FileMode mode);

// Gives a file or folder another name (in the same file system) in one
// step; the new name must not name a folder. Where another program holds the
// file open (Windows' virus scanners and indexers do, for a moment), the move
// is tried again for about two seconds before it fails with
// "rename <from> <to>: reason".
Status renamePath(const fs::path& from, const fs::path& to);

// True when something exists at the path (a failed lookup counts as absent).
bool exists(const fs::path& path);

// `length` random lower-case letters and digits, for names of temporary files.
std::string randomSuffix(int length);

}  // namespace tavik::sys
