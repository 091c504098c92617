#pragma once
// Watches one directory (not recursively) for changes of the entries in it,
// on Linux through inotify, on Windows through ReadDirectoryChangesW. Events and errors come one at a time
// from nextWatchEvent; another thread may end the stream with closeDirWatcher. The directory is followed by
// its path: when it is removed or renamed away and a directory of the same path appears again (as a checkout
// or an editor replaces a folder), the new one is watched, and the entries it already holds are reported as
// created.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <variant>

#include "sys/error.hpp"

namespace tavik::sys {

namespace fs = std::filesystem;

// Kinds of change; an event may carry several.
enum WatchKind : std::uint32_t {
  kWatchCreate = 1U << 0,  // created, or renamed into the directory
  kWatchWrite = 1U << 1,   // contents written or truncated
  kWatchRemove = 1U << 2,  // removed
  kWatchRename = 1U << 3,  // renamed away
  kWatchAttrib = 1U << 4,  // mode, owner or times changed
};

struct WatchEvent {
  fs::path path;  // the watched directory joined with the entry's name
  std::uint32_t kinds = 0;
};

// The end of the streams: the watcher was closed, or the watched directory
// went away together with its parent.
struct WatchClosed {};

using WatchItem = std::variant<WatchEvent, Error, WatchClosed>;

struct DirWatcher {
  DirWatcher() = default;
  ~DirWatcher();
  DirWatcher(const DirWatcher&) = delete;
  DirWatcher& operator=(const DirWatcher&) = delete;
  DirWatcher(DirWatcher&& other) noexcept;
  DirWatcher& operator=(DirWatcher&&) = delete;

  // What the system watches with, defined by each system (an inotify
  // instance; a directory handle with its read under way); none in a watcher
  // that was moved from.
  std::unique_ptr<struct WatchIo> io;
  fs::path dir;
  std::deque<WatchItem> pending;  // decoded but not yet handed out
};

// Creates a watcher that watches nothing yet.
Result<DirWatcher> openDirWatcher();

// Starts watching `dir` (one directory per watcher).
Status addWatchDir(DirWatcher& watcher, const fs::path& dir);

// Waits for the next event or error; WatchClosed once the watcher has been
// closed or the directory and its parent are gone, and from then on. The
// directory's own removal or renaming is an event with its own path.
WatchItem nextWatchEvent(DirWatcher& watcher);

// Ends the streams: a waiting or later nextWatchEvent returns WatchClosed.
// Safe to call from another thread while nextWatchEvent waits.
void closeDirWatcher(DirWatcher& watcher);

}  // namespace tavik::sys
