/*
 * Decides whether git tracks a file under the project root, answering "tracked" whenever it cannot
 * be sure. isTrackedByGit runs git ls-files when a git program is found on the path. Otherwise it
 * walks up from the absolute root to the first .git directory. It then hands the file's
 * repository-relative path to indexLists, which scans the index entries for an exact name match.
 */
#include "settings/git_tracking.hpp"

#include <cstdint>
#include <string>

#include "sys/files/file_status.hpp"
#include "sys/files/files.hpp"
#include "sys/host/wide.hpp"
#include "sys/process/process.hpp"

namespace tavik::settings {
namespace {

namespace fs = std::filesystem;

// Reads four bytes at `at` as a big-endian number. The caller has already checked that the 12-byte
// header exists.
std::uint32_t bigEndian32(const std::string& s, std::size_t at) {
  auto byte = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + i]));
  };
  return (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
}

// Whether an index file of version 2 or 3 (SHA-1 object names) lists `path`;
// false only when it plainly does not.
bool indexLists(const std::string& index, const std::string& path) {
  constexpr std::size_t kHeader = 12;
  constexpr std::size_t kFixed = 62;  // stat data, object name, flags
  // A missing signature, a short header, or a version other than 2 or 3 cannot be read, so the
  // file counts as listed. Version 4, for example, compresses names.
  if (index.size() < kHeader || index.compare(0, 4, "DIRC") != 0) return true;
  const std::uint32_t version = bigEndian32(index, 4);
  if (version != 2 && version != 3) return true;
  const std::uint32_t count = bigEndian32(index, 8);
  std::size_t at = kHeader;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (at + kFixed > index.size()) return true;
    // The flags are the big-endian 16 bits that end the fixed part. Bit 0x4000 is the extended
    // flag of version 3, which puts two more flag bytes before the name.
    const auto flags = static_cast<std::uint16_t>((static_cast<unsigned char>(index[at + 60]) << 8) |
                                                  static_cast<unsigned char>(index[at + 61]));
    const std::size_t nameAt = at + kFixed + ((flags & 0x4000) != 0 ? 2 : 0);
    const std::size_t nul = index.find('\0', nameAt);
    if (nul == std::string::npos) return true;
    // Names are compared whole and use '/', so "a/.env" does not match ".env".
    if (index.compare(nameAt, nul - nameAt, path) == 0) return true;
    // Entries are padded with 1 to 8 NUL bytes to a multiple of 8.
    at += ((nul - at) + 8) & ~std::size_t{7};
  }
  return false;
}

}  // namespace

bool isTrackedByGit(const fs::path& root, std::string_view name) {
  if (sys::lookPath("git")) {
    sys::Command cmd{.program = "git",
                     .args = {"ls-files", "--error-unmatch", "--", std::string(name)},
                     .dir = root,
                     .output = sys::Output::kCapture};
    auto ran = sys::run(cmd);
    // A successful run means git listed the file.
    if (ran) return true;
    // 1: the file is not tracked; 128: no repository here.
    const int status = ran.error().output.exitStatus;
    // Any other exit status counts as tracked.
    return status != 1 && status != 128;
  }
  std::error_code ec;
  const fs::path absolute = fs::absolute(root, ec);
  // A root that cannot be made absolute counts as tracked.
  if (ec) return true;
  for (fs::path dir = absolute;; dir = dir.parent_path()) {
    const fs::path dotGit = dir / ".git";
    if (sys::exists(dotGit)) {
      auto status = sys::fileStatus(dotGit);
      // A .git that is not a directory, such as a worktree's .git file, or one that cannot be
      // examined counts as tracked.
      if (!status || status->type != sys::FileType::kDirectory) return true;
      // A repository without an index tracks nothing yet.
      if (sys::isMissing(dotGit / "index")) return false;
      auto index = sys::readFile(dotGit / "index");
      if (!index) return true;
      // The index holds paths relative to the repository top with '/' separators. For example,
      // root /x/app inside a repository at /x gives app/.env.
      std::string path =
          sys::utf8Of((absolute / sys::pathFromUtf8(std::string(name))).lexically_relative(dir));
      for (char& c : path) {
        if (c == '\\') c = '/';
      }
      return indexLists(*index, path);
    }
    // Reaching the filesystem root without finding a .git means there is no repository.
    if (dir == dir.parent_path()) return false;
  }
}

}  // namespace tavik::settings
