// The fixed ZIP records byte for byte, with field values that fill every
// byte so that order and width mistakes show.
#include <gtest/gtest.h>

#include "formats/zip_records.hpp"

namespace tavik::formats {
namespace {

TEST(ZipRecords, BytesOfEachRecord) {
  ZipEntryRecord e;
  e.name = "js/é.js";  // 8 bytes
  e.flags = zipEntryFlags(e.name);
  e.crc = 0x12345678;
  e.compressed = 0x9ABCDEF0;
  e.uncompressed = 0xFEDCBA98;
  e.offset = 0x01020304;
  using namespace std::string_literals;
  const std::pair<std::string, std::string> cases[] = {
      {zipLocalHeader(e),
       "PK\x03\x04"s
       "\x14\x00"
       "\x08\x08"
       "\x08\x00"
       "\0\0\0\0"s
       "\0\0\0\0"s
       "\0\0\0\0"s
       "\0\0\0\0"s
       "\x08\x00"
       "\0\0"s
       "js/é.js"},
      {zipDataDescriptor(e),
       "PK\x07\x08"s
       "\x78\x56\x34\x12"
       "\xF0\xDE\xBC\x9A"
       "\x98\xBA\xDC\xFE"},
      {zipCentralHeader(e),
       "PK\x01\x02"s
       "\x14\x00"
       "\x14\x00"
       "\x08\x08"
       "\x08\x00"
       "\0\0\0\0"s
       "\x78\x56\x34\x12"
       "\xF0\xDE\xBC\x9A"
       "\x98\xBA\xDC\xFE"
       "\x08\x00"
       "\0\0"s
       "\0\0"s
       "\0\0"s
       "\0\0"s
       "\0\0\0\0"s
       "\x04\x03\x02\x01"
       "js/é.js"},
      {zipEndRecord(0x0102, 0x0A0B0C0D, 0x11223344),
       "PK\x05\x06"s
       "\0\0"s
       "\0\0"s
       "\x02\x01"
       "\x02\x01"
       "\x0D\x0C\x0B\x0A"
       "\x44\x33\x22\x11"
       "\0\0"s},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cases[i].first, cases[i].second);
  }
}

TEST(ZipRecords, Utf8FlagOnlyForValidNonAsciiNames) {
  const std::pair<std::string, uint16_t> cases[] = {
      {"manifest.json", 0x0008},
      {"画像/アイコン.png", 0x0808},
      {"caf\xE9.txt", 0x0008},           // Latin-1, not UTF-8
      {"\xC0\xAF", 0x0008},              // overlong
      {"\xED\xA0\x80", 0x0008},          // a surrogate
      {"\xF0\x9F\x98\x80.png", 0x0808},  // four bytes
      {"\xE3\x81", 0x0008},              // cut short
  };
  for (const auto& [name, flags] : cases) EXPECT_EQ(zipEntryFlags(name), flags) << name;
}

}  // namespace
}  // namespace tavik::formats
