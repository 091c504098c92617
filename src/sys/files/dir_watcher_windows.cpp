// The directory watcher on Windows: ReadDirectoryChangesW on a handle of the
// directory, one overlapped read under way at a time. Windows tells nothing
// of the directory itself being renamed, and a removed directory only ends
// the read: the watcher looks at the path now and then (kCheckMillis), and
// while the directory is gone it waits for a directory of the same path to
// appear again as long as the parent is there.

#include <windows.h>

#include <algorithm>

#include "sys/files/dir_watcher.hpp"
#include "sys/host/wide.hpp"
#include "sys/host/windows_support_internal.hpp"

namespace tavik::sys {

struct WatchIo {
  HANDLE dir = INVALID_HANDLE_VALUE;  // the watched directory; invalid while it is gone
  FILE_ID_INFO id{};                  // which directory the handle is
  HANDLE ioEvent = nullptr;
  HANDLE wakeEvent = nullptr;
  OVERLAPPED overlapped{};
  bool reading = false;
  alignas(DWORD) char buffer[64 * 1024];

  WatchIo() = default;
  WatchIo(const WatchIo&) = delete;
  WatchIo& operator=(const WatchIo&) = delete;
  ~WatchIo() {
    closeDir();
    for (HANDLE h : {ioEvent, wakeEvent}) {
      if (h != nullptr) ::CloseHandle(h);
    }
  }
  void closeDir() {
    if (dir == INVALID_HANDLE_VALUE) return;
    if (reading) {
      ::CancelIoEx(dir, &overlapped);
      DWORD ignored = 0;
      ::GetOverlappedResult(dir, &overlapped, &ignored, TRUE);
      reading = false;
    }
    ::CloseHandle(dir);
    dir = INVALID_HANDLE_VALUE;
  }
};

namespace {

constexpr DWORD kCheckMillis = 500;
constexpr DWORD kFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                          FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SIZE |
                          FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_CREATION;

HANDLE openDir(const fs::path& dir) {
  return ::CreateFileW(dir.c_str(), FILE_LIST_DIRECTORY,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
}

bool idOf(HANDLE h, FILE_ID_INFO& id) {
  return ::GetFileInformationByHandleEx(h, FileIdInfo, &id, sizeof id) != 0;
}

bool sameId(const FILE_ID_INFO& a, const FILE_ID_INFO& b) {
  return a.VolumeSerialNumber == b.VolumeSerialNumber &&
         std::equal(std::begin(a.FileId.Identifier), std::end(a.FileId.Identifier),
                    std::begin(b.FileId.Identifier));
}

bool isDirectory(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool startRead(WatchIo& io) {
  ::ResetEvent(io.ioEvent);
  io.overlapped = OVERLAPPED{};
  io.overlapped.hEvent = io.ioEvent;
  io.reading = ::ReadDirectoryChangesW(io.dir, io.buffer, sizeof io.buffer, FALSE, kFilter, nullptr,
                                       &io.overlapped, nullptr) != 0;
  return io.reading;
}

// The directory's path no longer names the directory the handle holds:
// reported as its removal or renaming, and the watch given up until a
// directory of that path is back.
void lose(DirWatcher& w, std::uint32_t kind) {
  w.io->closeDir();
  w.pending.emplace_back(WatchEvent{w.dir, kind});
}

// A directory of the path again: watched, and what it holds reported as
// created (it may have been made before the watch was in place).
void rearm(DirWatcher& w) {
  HANDLE h = openDir(w.dir);
  if (h == INVALID_HANDLE_VALUE) return;
  w.io->dir = h;
  idOf(h, w.io->id);
  if (!startRead(*w.io)) {
    w.io->closeDir();
    return;
  }
  WIN32_FIND_DATAW found;
  HANDLE find = ::FindFirstFileW((w.dir / L"*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    w.pending.emplace_back(WatchEvent{w.dir / name, kWatchCreate});
  } while (::FindNextFileW(find, &found));
  ::FindClose(find);
}

void decode(DirWatcher& w, DWORD bytes) {
  if (bytes == 0) {
    // More changes than the buffer held: they are lost.
    w.pending.emplace_back(makeError("ReadDirectoryChangesW: event queue overflow"));
    return;
  }
  for (DWORD at = 0;;) {
    const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(w.io->buffer + at);
    const std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
    std::uint32_t kinds = 0;
    switch (info->Action) {
      case FILE_ACTION_ADDED:
      case FILE_ACTION_RENAMED_NEW_NAME:
        kinds = kWatchCreate;
        break;
      case FILE_ACTION_REMOVED:
        kinds = kWatchRemove;
        break;
      case FILE_ACTION_RENAMED_OLD_NAME:
        kinds = kWatchRename;
        break;
      default:  // FILE_ACTION_MODIFIED: contents, size, times or attributes
        kinds = kWatchWrite;
        break;
    }
    w.pending.emplace_back(WatchEvent{w.dir / name, kinds});
    if (info->NextEntryOffset == 0) break;
    at += info->NextEntryOffset;
  }
}

// Whether the handle still holds the directory of the watched path.
bool stillThere(DirWatcher& w) {
  HANDLE h = ::CreateFileW(w.dir.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  FILE_ID_INFO id{};
  const bool same = idOf(h, id) && sameId(id, w.io->id);
  ::CloseHandle(h);
  return same;
}

}  // namespace

DirWatcher::~DirWatcher() = default;

DirWatcher::DirWatcher(DirWatcher&& other) noexcept
    : io(std::move(other.io)), dir(std::move(other.dir)), pending(std::move(other.pending)) {}

Result<DirWatcher> openDirWatcher() {
  DirWatcher w;
  w.io = std::make_unique<WatchIo>();
  w.io->ioEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  w.io->wakeEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (w.io->ioEvent == nullptr || w.io->wakeEvent == nullptr) {
    return fail(windowsError("CreateEvent", ::GetLastError()));
  }
  return w;
}

Status addWatchDir(DirWatcher& w, const fs::path& dir) {
  HANDLE h = openDir(dir);
  if (h == INVALID_HANDLE_VALUE) return fail(windowsError(utf8Of(dir), ::GetLastError()));
  w.io->dir = h;
  idOf(h, w.io->id);
  w.dir = dir.has_filename() ? dir : dir.parent_path();
  if (!startRead(*w.io)) {
    const DWORD code = ::GetLastError();
    w.io->closeDir();
    return fail(windowsError("ReadDirectoryChangesW " + utf8Of(dir), code));
  }
  return {};
}

WatchItem nextWatchEvent(DirWatcher& w) {
  for (;;) {
    if (!w.pending.empty()) {
      WatchItem item = std::move(w.pending.front());
      w.pending.pop_front();
      return item;
    }
    if (w.io == nullptr) return WatchClosed{};
    WatchIo& io = *w.io;
    if (io.dir == INVALID_HANDLE_VALUE) {
      // Gone: back when a directory of the path is; over when the parent
      // went too.
      const fs::path parent = w.dir.parent_path();
      if (parent == w.dir || !isDirectory(parent)) return WatchClosed{};
      if (::WaitForSingleObject(io.wakeEvent, kCheckMillis) == WAIT_OBJECT_0) return WatchClosed{};
      if (isDirectory(w.dir)) rearm(w);
      continue;
    }
    HANDLE handles[2] = {io.wakeEvent, io.ioEvent};
    const DWORD r = ::WaitForMultipleObjects(2, handles, FALSE, kCheckMillis);
    if (r == WAIT_OBJECT_0) return WatchClosed{};
    if (r == WAIT_OBJECT_0 + 1) {
      DWORD bytes = 0;
      const bool ok = ::GetOverlappedResult(io.dir, &io.overlapped, &bytes, FALSE) != 0;
      io.reading = false;
      if (!ok) {
        // The directory was removed (its handle now refuses to list it).
        lose(w, kWatchRemove);
        continue;
      }
      decode(w, bytes);
      if (!startRead(io)) lose(w, kWatchRemove);
      continue;
    }
    if (r == WAIT_TIMEOUT) {
      if (!stillThere(w)) lose(w, kWatchRename);
      continue;
    }
    return windowsError("WaitForMultipleObjects", ::GetLastError());
  }
}

void closeDirWatcher(DirWatcher& w) {
  if (w.io != nullptr && w.io->wakeEvent != nullptr) ::SetEvent(w.io->wakeEvent);
}

}  // namespace tavik::sys
