/*
 * Parses a ZIP archive held wholly in memory. readZip finds the end record, follows it to the
 * central directory, and for each entry checks its local header, copies or inflates its data, and
 * verifies the CRC-32. Sizes, method and CRC come from the directory; the local header supplies
 * only a name to compare and the start of the data. Limits, duplicate names and shared local
 * headers are checked before an entry's data is allocated, and the first problem ends reading with
 * a message.
 */
#include "formats/zip_reader.hpp"

#include <cstdint>
#include <set>

#include <zlib.h>

namespace tavik::formats {
namespace {

constexpr std::uint32_t kLocalSig = 0x04034b50;
constexpr std::uint32_t kCentralSig = 0x02014b50;
constexpr std::uint32_t kEndSig = 0x06054b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;

// Reads little-endian, as every ZIP field is stored; each call site here first keeps at plus the
// width inside the archive.
std::uint16_t u16(const std::string& s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) |
                                    (static_cast<unsigned char>(s[at + 1]) << 8));
}

std::uint32_t u32(const std::string& s, std::size_t at) {
  return static_cast<std::uint32_t>(u16(s, at)) | (static_cast<std::uint32_t>(u16(s, at + 2)) << 16);
}

using Failure = tl::unexpected<std::string>;

// Inflates raw deflate data that must make exactly `size` bytes.
tl::expected<std::string, std::string> inflateRaw(const char* data, std::size_t length, std::size_t size) {
  // The output is allocated at the recorded size up front and filled by one Z_FINISH call;
  // negative window bits select raw deflate, the form ZIP stores.
  std::string out(size, '\0');
  z_stream zs{};
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return Failure("inflate could not start");
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  zs.avail_in = static_cast<uInt>(length);
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(size);
  int rc = inflate(&zs, Z_FINISH);
  std::size_t produced = size - zs.avail_out;
  // A full buffer with Z_BUF_ERROR happens both when real data remains and when only the end of
  // the final block is still unread. The probe tells these apart: ending with its one byte unused
  // means the data was exactly size bytes.
  if (rc == Z_BUF_ERROR && zs.avail_out == 0) {
    // More output than the recorded size: see whether the stream really goes on.
    unsigned char probe[1];
    zs.next_out = probe;
    zs.avail_out = 1;
    rc = inflate(&zs, Z_FINISH);
    inflateEnd(&zs);
    if (rc == Z_STREAM_END && zs.avail_out == 1) return out;
    return Failure("entry inflates to more than its recorded size");
  }
  inflateEnd(&zs);
  // Any other result, including input that runs out before the stream ends, counts as corrupt.
  if (rc != Z_STREAM_END) return Failure("deflate data is corrupt");
  if (produced != size) return Failure("entry inflates to less than its recorded size");
  return out;
}

}  // namespace

tl::expected<std::vector<ZipEntry>, std::string> readZip(const std::string& archive,
                                                         const ZipLimits& limits) {
  std::vector<ZipEntry> entries;
  if (archive.size() < kEndSize) return Failure("not a ZIP archive (too short)");

  // The end record sits at the very end, behind an optional comment.
  std::size_t end = std::string::npos;
  // The end record is 22 bytes and its comment is at most 0xFFFF bytes, so its signature can only
  // start within the last 22 + 0xFFFF bytes. For example, a 100-byte archive with no comment has
  // its record at 78.
  std::size_t lowest = archive.size() > kEndSize + 0xFFFF ? archive.size() - kEndSize - 0xFFFF : 0;
  // Scans backward from the last possible start down to lowest, inclusive. A signature counts only
  // where its comment length makes the record end exactly at the end of the archive, which passes
  // over signature bytes inside a comment.
  for (std::size_t at = archive.size() - kEndSize + 1; at-- > lowest;) {
    if (u32(archive, at) == kEndSig && at + kEndSize + u16(archive, at + 20) == archive.size()) {
      end = at;
      break;
    }
  }
  if (end == std::string::npos) return Failure("not a ZIP archive (no end of central directory)");

  std::uint16_t disk = u16(archive, end + 4);
  std::uint16_t cdDisk = u16(archive, end + 6);
  std::uint16_t onDisk = u16(archive, end + 8);
  std::uint16_t total = u16(archive, end + 10);
  std::uint32_t cdSize = u32(archive, end + 12);
  std::uint32_t cdOffset = u32(archive, end + 16);
  // These all-ones values mean the real value lives in ZIP64 records, which this reader does not
  // read.
  if (total == 0xFFFF || cdSize == 0xFFFFFFFF || cdOffset == 0xFFFFFFFF) {
    return Failure("ZIP64 archives are not supported");
  }
  if (disk != 0 || cdDisk != 0 || onDisk != total) return Failure("multi-disk archives are not supported");
  if (total > limits.maxEntries) return Failure("too many entries");
  if (static_cast<std::size_t>(cdOffset) + cdSize > end) return Failure("central directory out of range");

  // names catches the same name given twice; locals catches two directory entries that point at
  // one local header.
  std::set<std::string> names;
  std::set<std::size_t> locals;
  std::size_t totalBytes = 0;
  std::size_t at = cdOffset;
  for (std::uint16_t i = 0; i < total; ++i) {
    // Room and signature are checked before any field of a central header is read; at then moves
    // past the header's name, extra and comment fields.
    if (at + kCentralSize > end || u32(archive, at) != kCentralSig) {
      return Failure("central directory is corrupt");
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
      return Failure("central directory is corrupt");
    }
    ZipEntry entry;
    entry.name = archive.substr(at + kCentralSize, nameLen);
    at += kCentralSize + nameLen + extraLen + commentLen;

    if (entry.name.empty()) return Failure("an entry has an empty name");
    if (entry.name.find('\0') != std::string::npos) return Failure("an entry name holds a NUL byte");
    if (!names.insert(entry.name).second) return Failure("duplicate entry " + entry.name);
    if ((flags & 0x1) != 0) return Failure("encrypted entry " + entry.name);
    if (csize == 0xFFFFFFFF || usize == 0xFFFFFFFF || localOffset == 0xFFFFFFFF) {
      return Failure("ZIP64 archives are not supported");
    }
    if (method != 0 && method != 8) return Failure("unsupported compression method in " + entry.name);
    // Sizes are added up from the directory before any data is copied or inflated. inflateRaw
    // refuses output beyond the recorded size, so the limit bounds memory even for data that would
    // inflate to more.
    totalBytes += usize;
    if (totalBytes > limits.maxTotalBytes) return Failure("archive is too large when uncompressed");

    std::size_t local = localOffset;
    // The local header, its name and the entry's data must all lie before the central directory.
    if (local + kLocalSize > cdOffset || u32(archive, local) != kLocalSig) {
      return Failure("local header of " + entry.name + " is missing");
    }
    // Readers that walk the local headers instead of the central directory
    // must see the same archive: one local record per entry, under its name.
    if (!locals.insert(local).second) return Failure("two entries share the local header of " + entry.name);
    const std::uint16_t localNameLen = u16(archive, local + 26);
    if (local + kLocalSize + localNameLen > cdOffset ||
        archive.compare(local + kLocalSize, localNameLen, entry.name) != 0) {
      return Failure("local header of " + entry.name + " names another entry");
    }
    // The local extra field can differ in length from the directory's, so the data start uses the
    // local length at offset 28.
    std::size_t dataAt = local + kLocalSize + localNameLen + u16(archive, local + 28);
    if (dataAt + csize > cdOffset) return Failure("data of " + entry.name + " out of range");

    entry.isFolder = entry.name.back() == '/';
    if (method == 0) {
      // Stored data is copied as it is, so its two sizes must agree.
      if (csize != usize) return Failure("stored entry " + entry.name + " has unequal sizes");
      entry.data = archive.substr(dataAt, csize);
    } else {
      auto inflated = inflateRaw(archive.data() + dataAt, csize, usize);
      if (!inflated) return Failure(inflated.error() + " (" + entry.name + ")");
      entry.data = std::move(*inflated);
    }
    // The CRC is taken over the uncompressed bytes and compared with the directory's value.
    uLong sum = crc32(0L, Z_NULL, 0);
    sum = crc32(sum, reinterpret_cast<const Bytef*>(entry.data.data()), static_cast<uInt>(entry.data.size()));
    if (sum != crc) return Failure("CRC-32 mismatch in " + entry.name);
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace tavik::formats
