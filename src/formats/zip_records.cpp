#include "formats/zip_records.hpp"

#include <algorithm>

#include "formats/utf8.hpp"

namespace tavik::formats {
namespace {

constexpr uint32_t kLocalHeaderSig = 0x04034b50;
constexpr uint32_t kDataDescriptorSig = 0x08074b50;
constexpr uint32_t kCentralHeaderSig = 0x02014b50;
constexpr uint32_t kEndRecordSig = 0x06054b50;
constexpr uint16_t kVersion = 20;  // 2.0, host byte 0
constexpr uint16_t kMethodDeflate = 8;
constexpr uint16_t kFlagDescriptor = 1u << 3;
constexpr uint16_t kFlagUtf8 = 1u << 11;

void put16(std::string& out, uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

void put32(std::string& out, uint32_t v) {
  put16(out, static_cast<uint16_t>(v & 0xFFFF));
  put16(out, static_cast<uint16_t>(v >> 16));
}

// True for a name with bytes outside ASCII that form valid UTF-8; only such
// a name is marked as UTF-8 (a name in another encoding is left unmarked).
bool isNonAsciiUtf8(std::string_view name) {
  const bool ascii =
      std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return !ascii && utf8::isValid(name);
}

}  // namespace

uint16_t zipEntryFlags(std::string_view name) {
  return kFlagDescriptor | (isNonAsciiUtf8(name) ? kFlagUtf8 : 0);
}

std::string zipLocalHeader(const ZipEntryRecord& entry) {
  std::string out;
  out.reserve(30 + entry.name.size());
  put32(out, kLocalHeaderSig);
  put16(out, kVersion);  // version needed
  put16(out, entry.flags);
  put16(out, kMethodDeflate);
  put32(out, 0);  // time and date
  put32(out, 0);  // CRC-32 (in the descriptor)
  put32(out, 0);  // compressed size
  put32(out, 0);  // uncompressed size
  put16(out, static_cast<uint16_t>(entry.name.size()));
  put16(out, 0);  // extra field length
  out += entry.name;
  return out;
}

std::string zipDataDescriptor(const ZipEntryRecord& entry) {
  std::string out;
  put32(out, kDataDescriptorSig);
  put32(out, entry.crc);
  put32(out, static_cast<uint32_t>(entry.compressed));
  put32(out, static_cast<uint32_t>(entry.uncompressed));
  return out;
}

std::string zipCentralHeader(const ZipEntryRecord& entry) {
  std::string out;
  out.reserve(46 + entry.name.size());
  put32(out, kCentralHeaderSig);
  put16(out, kVersion);  // version made by: 2.0, host 0
  put16(out, kVersion);  // version needed
  put16(out, entry.flags);
  put16(out, kMethodDeflate);
  put32(out, 0);  // time and date
  put32(out, entry.crc);
  put32(out, static_cast<uint32_t>(entry.compressed));
  put32(out, static_cast<uint32_t>(entry.uncompressed));
  put16(out, static_cast<uint16_t>(entry.name.size()));
  put16(out, 0);  // extra field length
  put16(out, 0);  // comment length
  put16(out, 0);  // disk number
  put16(out, 0);  // internal attributes
  put32(out, 0);  // external attributes
  put32(out, static_cast<uint32_t>(entry.offset));
  out += entry.name;
  return out;
}

std::string zipEndRecord(uint16_t count, uint32_t dirSize, uint32_t dirOffset) {
  std::string out;
  put32(out, kEndRecordSig);
  put16(out, 0);  // this disk
  put16(out, 0);  // disk of the central directory
  put16(out, count);
  put16(out, count);
  put32(out, dirSize);
  put32(out, dirOffset);
  put16(out, 0);  // comment length
  return out;
}

}  // namespace tavik::formats
