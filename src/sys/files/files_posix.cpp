#include "sys/files/files.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sys/files/unnamed_file.hpp"
#include "sys/process/interrupt.hpp"
#include "sys/try.hpp"

namespace tavik::sys {
namespace {

// The file that a write of `path` lands in: `path` itself, or, when it is a
// symbolic link, the file at the end of its chain of links (which need not
// exist yet). Replacing the link by a plain file would cut a project file
// off from where its owner keeps it.
Result<fs::path> linkTarget(const fs::path& path) {
  fs::path current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::error_code ec;
    fs::path next = fs::read_symlink(current, ec);
    if (ec) return fail(errnoError("readlink " + current.string(), ec.value()));
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return fail(errnoError("open " + path.string(), ELOOP));
}

// Writes all of `data`, retrying short writes and EINTR.
bool writeAll(int fd, std::string_view data) {
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// Writes all of `data`, flushes it to disk and closes the file. On failure
// the file at `created` is removed.
Status fillAndClose(int fd, const fs::path& created, const fs::path& shown, std::string_view data) {
  if (!writeAll(fd, data) || ::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    ::unlink(created.c_str());
    return fail(errnoError("write " + shown.string(), err));
  }
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(created.c_str());
    return fail(errnoError("write " + shown.string(), err));
  }
  return {};
}

}  // namespace

Result<std::vector<std::string>> listDir(const fs::path& dir) {
  struct CloseDir {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, CloseDir> listing(::opendir(dir.c_str()));
  if (!listing) return fail(errnoError("open " + dir.string(), errno));
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* d = ::readdir(listing.get());
    if (d == nullptr) {
      if (errno != 0) return fail(errnoError("readdirent " + dir.string(), errno));
      break;
    }
    std::string n = d->d_name;
    if (n != "." && n != "..") names.push_back(std::move(n));
  }
  return names;
}

Result<bool> makeNewDir(const fs::path& dir) {
  if (::mkdir(dir.c_str(), 0755) == 0) return true;
  if (errno == EEXIST) return false;
  return fail(errnoError("mkdir " + dir.string(), errno));
}

Status writeFileAtomic(const fs::path& path, std::string_view data, FileMode mode) {
  // The new text has no name until it replaces the old file in one step, and
  // SIGINT, SIGTERM and SIGHUP wait until then (or until the stand-in name of
  // a file system without unnamed files is gone): an interrupted rewrite
  // leaves no temporary file in the project.
  InterruptScope interruptScope;
  TAVIK_TRY_ASSIGN(const fs::path target, linkTarget(path));
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  TAVIK_TRY_ASSIGN(UnnamedFile file, createUnnamedFile(dir, path, mode));
  // The new file has `mode` as the umask left it; replacing a file must not
  // give it bits that the old one did not have.
  struct stat old {
  }, created{};
  if (::stat(target.c_str(), &old) == 0 && ::fstat(file.fd, &created) == 0) {
    mode_t kept = created.st_mode & old.st_mode & 0777;
    if (kept != (created.st_mode & 0777) && ::fchmod(file.fd, kept) != 0) {
      return fail(errnoError("chmod " + path.string(), errno));
    }
  }
  if (!writeAll(file.fd, data)) return fail(errnoError("write " + path.string(), errno));
  return publish(file, target);
}

Status renamePath(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  return fail(errnoError("rename " + from.string() + " " + to.string(), errno));
}

Status writeNewFile(const fs::path& path, std::string_view data, FileMode mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return fail(errnoError("open " + path.string(), errno));
  return fillAndClose(fd, path, path, data);
}

}  // namespace tavik::sys
