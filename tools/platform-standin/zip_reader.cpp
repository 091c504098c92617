/*
 * Reads a ZIP archive held in memory into entries with their extracted bytes. It returns an empty
 * string on success, or otherwise the reason it failed. It finds the end record and walks the
 * central directory. Each entry's name, flags, method and sizes are checked against the limits;
 * the data is then found through the entry's local header, extracted, and checked against its
 * CRC-32. ZIP64, multi-disk archives, encryption, and methods other than stored and deflate are
 * refused.
 */
#include "zip_reader.hpp"

#include <cstdint>
#include <set>

#include <zlib.h>

namespace standin {
namespace {

constexpr std::uint32_t kLocalSig = 0x04034b50;
constexpr std::uint32_t kCentralSig = 0x02014b50;
constexpr std::uint32_t kEndSig = 0x06054b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;

// Little-endian read; the caller keeps at+1 within s. The bytes 0x50 0x4b at offset at give
// 0x4b50.
std::uint16_t u16(const std::string& s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) |
                                    (static_cast<unsigned char>(s[at + 1]) << 8));
}

std::uint32_t u32(const std::string& s, std::size_t at) {
  return static_cast<std::uint32_t>(u16(s, at)) | (static_cast<std::uint32_t>(u16(s, at + 2)) << 16);
}

// Inflates raw deflate data into exactly `size` bytes.
std::string inflateRaw(const char* data, std::size_t length, std::size_t size, std::string& out) {
  // out is sized to the recorded length first, so inflate writes straight into it. Negative window
  // bits select raw deflate data with no zlib header.
  out.assign(size, '\0');
  z_stream zs{};
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return "inflate could not start";
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  zs.avail_in = static_cast<uInt>(length);
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(size);
  int rc = inflate(&zs, Z_FINISH);
  std::size_t produced = size - zs.avail_out;
  // With Z_FINISH, filling the buffer exactly can still end in Z_BUF_ERROR when the stream's end
  // is not yet read. One spare byte tells that case (the stream ends and the byte stays unused)
  // apart from real extra output.
  if (rc == Z_BUF_ERROR && zs.avail_out == 0) {
    // More output than the recorded size: see whether the stream really goes on.
    unsigned char probe[1];
    zs.next_out = probe;
    zs.avail_out = 1;
    rc = inflate(&zs, Z_FINISH);
    inflateEnd(&zs);
    return rc == Z_STREAM_END && zs.avail_out == 1 ? "" : "entry inflates to more than its recorded size";
  }
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) return "deflate data is corrupt";
  if (produced != size) return "entry inflates to less than its recorded size";
  return "";
}

}  // namespace

std::string readZip(const std::string& archive, std::vector<ZipEntry>& entries,
                    const ZipLimits& limits) {
  // On failure, entries may keep the entries read before the error.
  entries.clear();
  if (archive.size() < kEndSize) return "not a ZIP archive (too short)";

  // The end record sits at the very end, behind an optional comment.
  std::size_t end = std::string::npos;
  // A comment is at most 0xFFFF bytes, so the record cannot start earlier than this. The scan runs
  // backwards from the last possible start, archive.size() - 22.
  std::size_t lowest = archive.size() > kEndSize + 0xFFFF ? archive.size() - kEndSize - 0xFFFF : 0;
  for (std::size_t at = archive.size() - kEndSize + 1; at-- > lowest;) {
    // The signature counts only when its comment length ends the record exactly at the archive's
    // end. In a 100-byte archive with no comment, the record is at 78, and 78 + 22 + 0 = 100.
    // Signature bytes inside a comment fail this test.
    if (u32(archive, at) == kEndSig && at + kEndSize + u16(archive, at + 20) == archive.size()) {
      end = at;
      break;
    }
  }
  if (end == std::string::npos) return "not a ZIP archive (no end of central directory)";

  std::uint16_t disk = u16(archive, end + 4);
  std::uint16_t cdDisk = u16(archive, end + 6);
  std::uint16_t onDisk = u16(archive, end + 8);
  std::uint16_t total = u16(archive, end + 10);
  std::uint32_t cdSize = u32(archive, end + 12);
  std::uint32_t cdOffset = u32(archive, end + 16);
  if (total == 0xFFFF || cdSize == 0xFFFFFFFF || cdOffset == 0xFFFFFFFF) {
    return "ZIP64 archives are not supported";
  }
  if (disk != 0 || cdDisk != 0 || onDisk != total) return "multi-disk archives are not supported";
  if (total > limits.maxEntries) return "too many entries";
  // Widening before the sum keeps a large offset plus size from wrapping in 32 bits.
  if (static_cast<std::size_t>(cdOffset) + cdSize > end) return "central directory out of range";

  std::set<std::string> names;
  std::size_t totalBytes = 0;
  std::size_t at = cdOffset;
  for (std::uint16_t i = 0; i < total; ++i) {
    if (at + kCentralSize > end || u32(archive, at) != kCentralSig) {
      return "central directory is corrupt";
    }
    std::uint16_t flags = u16(archive, at + 8);
    std::uint16_t method = u16(archive, at + 10);
    std::uint32_t crc = u32(archive, at + 16);
    std::uint32_t csize = u32(archive, at + 20);
    std::uint32_t usize = u32(archive, at + 24);
    std::uint16_t nameLen = u16(archive, at + 28);
    std::uint16_t extraLen = u16(archive, at + 30);
    std::uint16_t commentLen = u16(archive, at + 32);
    std::uint32_t localOffset = u32(archive, at + 42);
    if (at + kCentralSize + nameLen + extraLen + commentLen > end) {
      return "central directory is corrupt";
    }
    ZipEntry entry;
    entry.name = archive.substr(at + kCentralSize, nameLen);
    at += kCentralSize + nameLen + extraLen + commentLen;

    if (entry.name.empty()) return "an entry has an empty name";
    if (entry.name.find('\0') != std::string::npos) return "an entry name holds a NUL byte";
    if (!names.insert(entry.name).second) return "duplicate entry " + entry.name;
    if ((flags & 0x1) != 0) return "encrypted entry " + entry.name;
    if (csize == 0xFFFFFFFF || usize == 0xFFFFFFFF || localOffset == 0xFFFFFFFF) {
      return "ZIP64 archives are not supported";
    }
    if (method != 0 && method != 8) return "unsupported compression method in " + entry.name;
    // The limit is checked against the declared sizes before any data is extracted. inflateRaw
    // then holds each entry to its declared size.
    totalBytes += usize;
    if (totalBytes > limits.maxTotalBytes) return "archive is too large when uncompressed";

    std::size_t local = localOffset;
    if (local + kLocalSize > cdOffset || u32(archive, local) != kLocalSig) {
      return "local header of " + entry.name + " is missing";
    }
    // The data starts after the local header's own name and extra fields, whose lengths may differ
    // from those in the central record.
    std::size_t dataAt = local + kLocalSize + u16(archive, local + 26) + u16(archive, local + 28);
    if (dataAt + csize > cdOffset) return "data of " + entry.name + " out of range";

    // A folder is known by its trailing slash; its data is still read and checked against its
    // CRC-32.
    entry.isFolder = entry.name.back() == '/';
    if (method == 0) {
      if (csize != usize) return "stored entry " + entry.name + " has unequal sizes";
      entry.data = archive.substr(dataAt, csize);
    } else {
      std::string why = inflateRaw(archive.data() + dataAt, csize, usize, entry.data);
      if (!why.empty()) return why + " (" + entry.name + ")";
    }
    uLong sum = crc32(0L, Z_NULL, 0);
    sum = crc32(sum, reinterpret_cast<const Bytef*>(entry.data.data()),
                static_cast<uInt>(entry.data.size()));
    if (sum != crc) return "CRC-32 mismatch in " + entry.name;
    entries.push_back(std::move(entry));
  }
  return "";
}

}  // namespace standin
