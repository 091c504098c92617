#include "sys/files/dir_watcher.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace tavik::sys {

// The inotify instance, the event that closeDirWatcher writes and the two
// watches.
struct WatchIo {
  int inotifyFd = -1;
  int wakeFd = -1;       // eventfd: written by closeDirWatcher
  int watch = -1;        // the directory; -1 while it is gone
  int parentWatch = -1;  // its parent, for the directory coming back

  WatchIo() = default;
  WatchIo(const WatchIo&) = delete;
  WatchIo& operator=(const WatchIo&) = delete;
  ~WatchIo() {
    for (int fd : {inotifyFd, wakeFd}) {
      if (fd >= 0) ::close(fd);
    }
  }
};
namespace {

constexpr std::uint32_t kMask = IN_CREATE | IN_MOVED_TO | IN_MODIFY | IN_DELETE | IN_MOVED_FROM | IN_ATTRIB |
                                IN_DELETE_SELF | IN_MOVE_SELF;
// On the parent: a directory of the watched name appearing again.
constexpr std::uint32_t kParentMask = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR;

std::uint32_t kindsOf(std::uint32_t mask) {
  std::uint32_t kinds = 0;
  if ((mask & (IN_CREATE | IN_MOVED_TO)) != 0) kinds |= kWatchCreate;
  if ((mask & IN_MODIFY) != 0) kinds |= kWatchWrite;
  if ((mask & (IN_DELETE | IN_DELETE_SELF)) != 0) kinds |= kWatchRemove;
  if ((mask & (IN_MOVED_FROM | IN_MOVE_SELF)) != 0) kinds |= kWatchRename;
  if ((mask & IN_ATTRIB) != 0) kinds |= kWatchAttrib;
  return kinds;
}

// Watches the directory again once a directory of its path is back, and
// reports every entry already in it as created: they may have been made
// before the new watch was in place.
void rearm(DirWatcher& w) {
  int wd = ::inotify_add_watch(w.io->inotifyFd, w.dir.c_str(), kMask | IN_ONLYDIR);
  if (wd < 0) return;  // gone again, or not a directory: wait for the next one
  w.io->watch = wd;
  DIR* listing = ::opendir(w.dir.c_str());
  if (listing == nullptr) return;
  while (const dirent* d = ::readdir(listing)) {
    const std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    w.pending.emplace_back(WatchEvent{w.dir / name, kWatchCreate});
  }
  ::closedir(listing);
}

// One event of the directory's own watch.
void onDirEvent(DirWatcher& w, const inotify_event& ev) {
  if ((ev.mask & IN_IGNORED) != 0) {  // the watch is gone with its directory
    w.io->watch = -1;
    return;
  }
  if ((ev.mask & IN_MOVE_SELF) != 0) {
    // The directory now lives elsewhere: its path is what is watched.
    ::inotify_rm_watch(w.io->inotifyFd, w.io->watch);
    w.io->watch = -1;
  }
  std::uint32_t kinds = kindsOf(ev.mask);
  if (kinds == 0) return;
  fs::path path = ev.len > 0 ? w.dir / std::string(ev.name) : w.dir;
  w.pending.emplace_back(WatchEvent{std::move(path), kinds});
}

// One event of the parent's watch: only the watched name coming back counts.
void onParentEvent(DirWatcher& w, const inotify_event& ev) {
  if ((ev.mask & IN_IGNORED) != 0) {
    w.io->parentWatch = -1;
    return;
  }
  if ((ev.mask & (IN_CREATE | IN_MOVED_TO)) == 0 || (ev.mask & IN_ISDIR) == 0 || ev.len == 0) return;
  if (w.dir.filename() != std::string(ev.name)) return;
  if (w.io->watch >= 0) {
    // A directory renamed over the old one: the old watch reports its end.
    ::inotify_rm_watch(w.io->inotifyFd, w.io->watch);
    w.io->watch = -1;
  }
  rearm(w);
}

// Reads what inotify has and queues it; false once the stream has ended.
bool readEvents(DirWatcher& w) {
  alignas(inotify_event) char buf[16384];
  ssize_t n = ::read(w.io->inotifyFd, buf, sizeof buf);
  if (n < 0) {
    if (errno == EINTR || errno == EAGAIN) return true;
    w.pending.emplace_back(errnoError("read inotify events", errno));
    return true;
  }
  for (ssize_t at = 0; at < n;) {
    const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
    at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
    if ((ev->mask & IN_Q_OVERFLOW) != 0) {
      w.pending.emplace_back(makeError("inotify: event queue overflow"));
      continue;
    }
    if (ev->wd == w.io->watch) {
      onDirEvent(w, *ev);
    } else if (ev->wd == w.io->parentWatch) {
      onParentEvent(w, *ev);
    }
    // Anything else belongs to a watch already given up.
  }
  return w.io->watch >= 0 || w.io->parentWatch >= 0;
}

}  // namespace

DirWatcher::~DirWatcher() = default;

DirWatcher::DirWatcher(DirWatcher&& other) noexcept
    : io(std::move(other.io)), dir(std::move(other.dir)), pending(std::move(other.pending)) {}

Result<DirWatcher> openDirWatcher() {
  DirWatcher w;
  w.io = std::make_unique<WatchIo>();
  w.io->inotifyFd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (w.io->inotifyFd < 0) return fail(errnoError("inotify_init1", errno));
  w.io->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (w.io->wakeFd < 0) return fail(errnoError("eventfd", errno));
  return w;
}

Status addWatchDir(DirWatcher& w, const fs::path& dir) {
  if (!w.io) return fail(errnoError(dir.string(), EBADF));
  int wd = ::inotify_add_watch(w.io->inotifyFd, dir.c_str(), kMask | IN_ONLYDIR);
  if (wd < 0) return fail(errnoError(dir.string(), errno));
  w.io->watch = wd;
  w.dir = dir.has_filename() ? dir : dir.parent_path();
  // Without a parent to watch (a root folder) the directory going ends the
  // streams.
  const fs::path parent = w.dir.parent_path();
  if (parent != w.dir) w.io->parentWatch = ::inotify_add_watch(w.io->inotifyFd, parent.c_str(), kParentMask);
  return {};
}

WatchItem nextWatchEvent(DirWatcher& w) {
  for (;;) {
    if (!w.pending.empty()) {
      WatchItem item = std::move(w.pending.front());
      w.pending.pop_front();
      return item;
    }
    if (!w.io || w.io->inotifyFd < 0 || (w.io->watch < 0 && w.io->parentWatch < 0)) return WatchClosed{};
    pollfd fds[2] = {{w.io->inotifyFd, POLLIN, 0}, {w.io->wakeFd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return errnoError("poll", errno);
    }
    if (fds[1].revents != 0) return WatchClosed{};
    if (fds[0].revents != 0 && !readEvents(w) && w.pending.empty()) return WatchClosed{};
  }
}

void closeDirWatcher(DirWatcher& w) {
  if (!w.io || w.io->wakeFd < 0) return;
  std::uint64_t one = 1;
  ssize_t ignored = ::write(w.io->wakeFd, &one, sizeof one);
  (void)ignored;
}

}  // namespace tavik::sys
