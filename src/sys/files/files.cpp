/*
 * Holds the file helpers shared by every system, built on the per-system InputFile, makeNewDir and
 * error helpers.
 */
#include "sys/files/files.hpp"

#include <cerrno>
#include <random>
#include <string>

#include "sys/files/file_status.hpp"
#include "sys/host/wide.hpp"
#include "sys/try.hpp"

namespace tavik::sys {

std::string randomSuffix(int length) {
  // Each thread seeds its own generator once, so concurrent callers share no state; gen() % 36
  // picks one of the 36 characters.
  static thread_local std::mt19937_64 gen{std::random_device{}()};
  static const char* const kChars = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string s;
  for (int i = 0; i < length; ++i) s += kChars[gen() % 36];
  return s;
}

bool exists(const fs::path& path) {
  std::error_code ec;
  // A failed lookup counts as absent; a dangling link exists.
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

Result<std::string> readFile(const fs::path& path, uint64_t maxBytes) {
  // Opening does not wait: a FIFO is opened, then refused.
  TAVIK_TRY_ASSIGN(InputFile file, InputFile::open(path));
  const FileStatus& status = file.status();
  if (status.type == FileType::kDirectory) return fail(errnoError("read " + utf8Of(path), EISDIR));
  if (status.type != FileType::kRegular) return fail("read " + utf8Of(path) + ": not a regular file");
  auto tooLarge = [&] {
    return fail("read " + utf8Of(path) + ": larger than " + std::to_string(maxBytes) + " bytes");
  };
  // Checking the reported size first refuses a large file before reading; the check in the loop
  // catches one that grows while it is read.
  if (status.size > maxBytes) return tooLarge();
  std::string out;
  out.reserve(static_cast<size_t>(status.size));
  char buf[65536];
  for (;;) {
    TAVIK_TRY_ASSIGN(const size_t n, file.read(buf, sizeof buf));
    if (n == 0) break;
    if (out.size() + n > maxBytes) return tooLarge();
    out.append(buf, n);
  }
  return out;
}

Status makeDirs(const fs::path& dir) {
  if (dir.empty()) return {};
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  fs::path parent = dir.parent_path();
  // The guard stops at the root, whose parent is itself; for a/b/c with a present, a/b is made
  // first, then a/b/c.
  if (!parent.empty() && parent != dir) TAVIK_TRY(makeDirs(parent));
  // Something already there is fine when it is a folder (made meanwhile by
  // another run, say).
  TAVIK_TRY(makeNewDir(dir));
  // A plain file in the way makes makeNewDir return false; this check turns that into ENOTDIR.
  if (!fs::is_directory(dir, ec)) return fail(errnoError("mkdir " + utf8Of(dir), ENOTDIR));
  return {};
}

}  // namespace tavik::sys
