/*
 * Makes the file without a directory entry through O_TMPFILE where the file system allows it, else
 * under a hidden name in the same folder; publish then flushes it and renames it over the target.
 * discardUnnamedFile, called by the destructor and by move assignment, unlinks any hidden name and
 * closes the descriptor. After publish succeeds, standIn is empty, so the published file's name is
 * never unlinked.
 */
#include "sys/files/unnamed_file.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sys/files/files.hpp"
#include "sys/files/release_steps_internal.hpp"

namespace tavik::sys {
namespace {

// The suffix makes each candidate differ; callers retry up to eight times when the name already
// exists.
std::filesystem::path hiddenName(const std::filesystem::path& dir) {
  return dir / (".tavik-tmp-" + randomSuffix(12));
}

}  // namespace

// Unlinks before closing. An O_TMPFILE file has no standIn and disappears when its last descriptor
// closes.
void discardUnnamedFile(UnnamedFile& file) {
  if (!file.standIn.empty()) ::unlink(file.standIn.c_str());
  file.standIn.clear();
  if (file.fd >= 0) ::close(file.fd);
  file.fd = -1;
}

Result<UnnamedFile> createUnnamedFile(const std::filesystem::path& dir,
                                      const std::filesystem::path& shownPath, FileMode mode) {
  UnnamedFile file;
  file.dir = dir;
  // O_TMPFILE is given the folder itself and creates an inode with no name in it.
  file.fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
  if (file.fd >= 0) return file;
  const int err = errno;
  // Any of these says that the file system cannot do it; anything else
  // (a missing folder, no permission) is the real answer.
  if (err != EOPNOTSUPP && err != EISDIR && err != EINVAL && err != ENOSYS) {
    return fail(errnoError("open " + shownPath.string(), err));
  }
  // O_EXCL makes the open fail rather than reuse an existing file; any error but EEXIST ends the
  // loop at once.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::filesystem::path name = hiddenName(dir);
    file.fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (file.fd >= 0) {
      file.standIn = std::move(name);
      return file;
    }
    if (errno != EEXIST) break;
  }
  // errno is the one left by the last failed open, EEXIST after eight clashes in a row.
  return fail(errnoError("open " + shownPath.string(), errno));
}

Result<std::string> readBack(const UnnamedFile& file, const std::filesystem::path& shownPath) {
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return fail(errnoError("stat " + shownPath.string(), errno));
  // The buffer is sized once from fstat, so a file that grows afterwards is read only up to its
  // old length.
  std::string data(static_cast<size_t>(st.st_size), '\0');
  size_t have = 0;
  while (have < data.size()) {
    // pread at explicit offsets leaves the descriptor's position as it was, so later writes
    // through fd land where they would have.
    ssize_t n = ::pread(file.fd, data.data() + have, data.size() - have, static_cast<off_t>(have));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errnoError("read " + shownPath.string(), errno));
    }
    // pread returns 0 at end of file, so this means the file shrank; without the check the loop
    // would never end.
    if (n == 0) return fail("read " + shownPath.string() + ": the file became shorter while it was read");
    have += static_cast<size_t>(n);
  }
  return data;
}

Status publish(UnnamedFile& file, const std::filesystem::path& path) {
  // fsync comes before naming, so the target never names data that is not yet on disk.
  if (::fsync(file.fd) != 0) return fail(errnoError("write " + path.string(), errno));
  std::filesystem::path named = file.standIn;
  if (named.empty()) {
    // Give the unnamed file a hidden name first: rename() then replaces the
    // old file in one step, which linking cannot.
    const std::string self = "/proc/self/fd/" + std::to_string(file.fd);
    for (int attempt = 0; attempt < 8 && named.empty(); ++attempt) {
      std::filesystem::path candidate = hiddenName(file.dir);
      // AT_SYMLINK_FOLLOW through /proc/self/fd links the unnamed inode itself, which needs /proc
      // mounted.
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        named = std::move(candidate);
      } else if (errno != EEXIST) {
        return fail(errnoError("write " + path.string(), errno));
      }
    }
    if (named.empty()) return fail(errnoError("write " + path.string(), EEXIST));
    // Kept as standIn so that, if the rename fails, discardUnnamedFile unlinks this hidden name.
    file.standIn = named;
  }
  if (::rename(named.c_str(), path.c_str()) != 0) return fail(errnoError("write " + path.string(), errno));
  // The name now belongs to the published file, so the destructor must not unlink it.
  file.standIn.clear();
  return {};
}

}  // namespace tavik::sys
