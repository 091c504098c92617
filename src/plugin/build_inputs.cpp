/*
 * Fingerprints a project by walking its tree into a map from relative path to SHA-256 or marker,
 * and keeps that map in a JSON record beside a package. fingerprintBuildInputs drives walk, which
 * asks isExcludedFromBuildInputs about each entry and digests it with digestOf or digestOfLink.
 * writeBuildRecord and readBuildRecord share buildRecordPath, and a record is returned only when
 * its sha256 equals the digest given for the package. firstInputChange compares two such maps by
 * merging them in key order.
 */
#include "plugin/build_inputs.hpp"

#include <array>
#include <memory>
#include <vector>

#include <fmt/format.h>
#include <openssl/evp.h>
#include <nlohmann/json.hpp>

#include "formats/json_reader.hpp"
#include "formats/json_writer.hpp"
#include "project/paths.hpp"
#include "sys/files/file_status.hpp"
#include "sys/files/files.hpp"
#include "sys/host/wide.hpp"
#include "sys/try.hpp"

namespace tavik::plugin {
namespace {

// What stands in for the digest of an entry that is no regular file.
constexpr std::string_view kLinkMarker = "link:";
constexpr std::string_view kSpecialMarker = "special";
// Neither marker is made of 64 hex digits, so no marker can equal a real digest.
constexpr std::string_view kUnreadableMarker = "unreadable";

constexpr std::string_view kRecordSuffix = ".inputs.json";

// Gives two lowercase hex digits per byte, so byte 0x0a becomes "0a" and a 32-byte SHA-256 becomes
// 64 characters.
std::string hex(const unsigned char* bytes, size_t size) {
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) out += fmt::format("{:02x}", bytes[i]);
  return out;
}

// The SHA-256 of the file's bytes, read in pieces; a marker for a FIFO,
// device or socket (never read) and for a file that cannot be read.
std::string digestOf(const fs::path& path) {
  auto file = sys::InputFile::open(path);
  if (!file) return std::string(kUnreadableMarker);
  // Anything that is not a regular file, such as a FIFO or a device, is marked and never read.
  if (file->status().type != sys::FileType::kRegular) return std::string(kSpecialMarker);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // A hashing context that cannot be set up marks only this file unreadable and does not fail the
  // fingerprint.
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return std::string(kUnreadableMarker);
  std::array<char, 64 * 1024> buffer{};
  for (;;) {
    auto got = file->read(buffer.data(), buffer.size());
    // A read error midway throws the partial hash away; a read of 0 bytes is end of file.
    if (!got) return std::string(kUnreadableMarker);
    if (*got == 0) break;
    EVP_DigestUpdate(ctx.get(), buffer.data(), *got);
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &size) != 1) return std::string(kUnreadableMarker);
  return hex(digest.data(), size);
}

}  // namespace

// Lets a caller digest one file exactly as walk would, such as an icon made after the fingerprint
// was taken.
std::string buildInputDigest(const fs::path& file) { return digestOf(file); }

namespace {

// A symbolic link: what it leads to when that is a file, else its text.
std::string digestOfLink(const fs::path& path) {
  auto target = sys::fileStatus(path);
  // When the status is a regular file, the link is digested like that file, so the same bytes give
  // the same value.
  if (target && target->type == sys::FileType::kRegular) return digestOf(path);
  std::error_code ec;
  const fs::path text = fs::read_symlink(path, ec);
  // An unreadable target text leaves the bare "link:"; for example, a link to ../shared gives
  // "link:../shared".
  return std::string(kLinkMarker) + (ec ? std::string() : sys::utf8Of(text));
}

void walk(const fs::path& dir, const std::string& prefix, BuildInputs& inputs) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    // A folder that cannot be listed still counts, as unreadable.
    if (!prefix.empty()) inputs[prefix.substr(0, prefix.size() - 1)] = std::string(kUnreadableMarker);
    return;
  }
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    // An error while advancing ends this folder's listing, and entries already recorded stay.
    if (ec) break;
    const fs::path& path = it->path();
    const std::string relative = prefix + sys::utf8Of(path.filename());
    // Exclusion is checked before the type, so an excluded folder such as node_modules is never
    // descended into.
    if (isExcludedFromBuildInputs(relative)) continue;
    std::error_code typeError;
    // symlink_status does not follow links, so a link to a folder is recorded as a link and never
    // walked into.
    const fs::file_status status = it->symlink_status(typeError);
    if (typeError) {
      inputs[relative] = std::string(kUnreadableMarker);
    } else if (status.type() == fs::file_type::directory) {
      walk(path, relative + "/", inputs);
    } else if (status.type() == fs::file_type::symlink) {
      inputs[relative] = digestOfLink(path);
    } else if (status.type() == fs::file_type::regular) {
      inputs[relative] = digestOf(path);
    } else {
      inputs[relative] = std::string(kSpecialMarker);
    }
  }
}

}  // namespace

bool isExcludedFromBuildInputs(std::string_view relativePath) {
  const size_t slash = relativePath.rfind('/');
  const std::string_view name =
      slash == std::string_view::npos ? relativePath : relativePath.substr(slash + 1);
  // Matched on the last component alone, so node_modules is excluded at any depth.
  if (name == project::kNodeModulesDir) return true;
  // Vite's bundled copy of its configuration, there only while Vite loads it.
  if (name.starts_with("vite.config.") && name.find(".timestamp-") != std::string_view::npos) return true;
  // These names are excluded only directly under the root; "src/dist" still counts.
  if (slash == std::string_view::npos) {
    return name == project::kDistDir || name == ".git" || name.starts_with(project::kBackupDirPrefix);
  }
  const std::string tavik = std::string(project::kTavikDir) + "/";
  // Only direct children of the .tavik folder go on to the list below; ".tavik/managed/x" returns
  // false, though walk never reaches it once its folder is skipped.
  if (!relativePath.starts_with(tavik) || relativePath.find('/', tavik.size()) != std::string_view::npos) {
    return false;
  }
  for (std::string_view excluded : {std::string_view(".tavik/managed"), project::kCertsDir,
                                    project::kLockFile, project::kDistAsideDir, project::kConfigBuildDir}) {
    if (relativePath == excluded) return true;
  }
  // Matched as a prefix, unlike the exact names above.
  return relativePath.starts_with(project::kDistDiscardedPrefix);
}

sys::Result<BuildInputs> fingerprintBuildInputs(const fs::path& projectDir) {
  // A missing root is an error, but a root that exists and cannot be listed yields an empty map,
  // because walk records nothing for the empty prefix.
  if (!sys::exists(projectDir)) {
    return sys::fail("open " + sys::utf8Of(projectDir) + ": no such folder", sys::ErrorKind::kNotFound);
  }
  BuildInputs inputs;
  walk(projectDir, "", inputs);
  return inputs;
}

std::optional<std::string> firstInputChange(const BuildInputs& recorded, const BuildInputs& current) {
  // Both are in name order: the first name where they differ.
  auto r = recorded.begin();
  auto c = current.begin();
  while (r != recorded.end() || c != current.end()) {
    // For example, with recorded {a, c} and current {a, b}: a matches, then b sorts before c and
    // is reported as added.
    if (c == current.end() || (r != recorded.end() && r->first < c->first)) {
      return fmt::format("{} が削除されています", r->first);
    }
    if (r == recorded.end() || c->first < r->first) return fmt::format("{} が追加されています", c->first);
    if (r->second != c->second) return fmt::format("{} が変更されています", r->first);
    ++r;
    ++c;
  }
  return std::nullopt;
}

fs::path buildRecordPath(const fs::path& package) {
  fs::path record = package;
  // Appends to the whole file name, so "x.zip" gives "x.zip.inputs.json".
  record += std::string(kRecordSuffix);
  return record;
}

sys::Status writeBuildRecord(const fs::path& package, const std::string& packageSha256,
                             const BuildInputs& inputs) {
  // ordered_json keeps insertion order, so the file lists paths in the map's sorted order.
  nlohmann::ordered_json files = nlohmann::ordered_json::object();
  for (const auto& [path, digest] : inputs) files[path] = digest;
  // The package's file name is written too, but readBuildRecord checks only sha256 and inputs.
  nlohmann::ordered_json record{
      {"package", sys::utf8Of(package.filename())}, {"sha256", packageSha256}, {"inputs", files}};
  return sys::writeFileAtomic(buildRecordPath(package), formats::writeJson(record));
}

std::optional<BuildInputs> readBuildRecord(const fs::path& package, const std::string& packageSha256) {
  auto text = sys::readFile(buildRecordPath(package), sys::kMaxProjectFileBytes);
  if (!text) return std::nullopt;
  auto record = formats::parseJson(*text, sys::utf8Of(buildRecordPath(package).filename()));
  if (!record || !record->is_object()) return std::nullopt;
  const auto sha = record->find("sha256");
  const auto files = record->find("inputs");
  // A record whose sha256 differs from the package's current digest counts as no record at all.
  if (sha == record->end() || !sha->is_string() || sha->get<std::string>() != packageSha256)
    return std::nullopt;
  if (files == record->end() || !files->is_object()) return std::nullopt;
  BuildInputs inputs;
  for (const auto& [path, digest] : files->items()) {
    // One non-string digest rejects the whole record instead of dropping just that entry.
    if (!digest.is_string()) return std::nullopt;
    inputs[path] = digest.get<std::string>();
  }
  return inputs;
}

}  // namespace tavik::plugin
