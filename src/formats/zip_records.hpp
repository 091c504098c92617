#pragma once
// The fixed records of the ZIP archives tavik writes (PKWARE APPNOTE, no
// ZIP64): local header, data descriptor, central header and end record, each
// returned as its bytes. Every entry is deflated (method 8) with times and
// dates 0, version 2.0 (host 0), sizes and CRC-32 in a data descriptor (flag
// bit 3), no extra fields, no attributes and no comments.

#include <cstdint>
#include <string>
#include <string_view>

namespace tavik::formats {

// What the records say about one entry.
struct ZipEntryRecord {
  std::string name;
  uint16_t flags = 0;
  uint32_t crc = 0;
  uint64_t compressed = 0;    // recorded in 32 bits: the writer keeps it within the limit
  uint64_t uncompressed = 0;  // likewise
  uint64_t offset = 0;        // of the local header; likewise
};

// Flag bit 3 (sizes in a data descriptor), and bit 11 when the name is
// non-ASCII UTF-8 (a name in another encoding is left unmarked).
uint16_t zipEntryFlags(std::string_view name);

// The local header: CRC and sizes 0, the name, no extra field.
std::string zipLocalHeader(const ZipEntryRecord& entry);
// The data descriptor that follows the entry's data.
std::string zipDataDescriptor(const ZipEntryRecord& entry);
// The entry's header in the central directory.
std::string zipCentralHeader(const ZipEntryRecord& entry);
// The end record of an archive whose central directory of `count` entries
// has `dirSize` bytes and starts at `dirOffset`.
std::string zipEndRecord(uint16_t count, uint32_t dirSize, uint32_t dirOffset);

}  // namespace tavik::formats
