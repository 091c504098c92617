// UTF-8 decoding, validation and encoding: well-formed sequences only, the
// rest dropped when decoding.

#include <gtest/gtest.h>

#include <cstdint>

#include "formats/utf8.hpp"

namespace tavik::formats::utf8 {
namespace {

TEST(Utf8, DecodesWellFormedAndDropsTheRest) {
  struct Case {
    const char* name;
    std::string text;
    std::u32string decoded;
    bool valid;
  };
  const Case cases[] = {
      {"ascii", "abc", U"abc", true},
      {"nul kept", std::string("a\0b", 3), std::u32string(U"a\0b", 3), true},
      {"two, three and four bytes", "é日😀", U"é日😀", true},
      {"lone continuation byte", "a\x80z", U"az", false},
      {"invalid lead byte", "a\xFFz", U"az", false},
      {"overlong slash", "\xC0\xAF", U"", false},
      {"overlong three-byte", "\xE0\x80\xAF", U"", false},
      {"surrogate", "\xED\xA0\x80", U"", false},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", U"", false},
      {"cut off at the end", "x\xE6\x97", U"x", false},
      {"lead without its continuation",
       "\xE6"
       "a",
       U"a", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(c.text), c.decoded);
    EXPECT_EQ(isValid(c.text), c.valid);
  }
}

TEST(Utf8, EncodingRoundTripsAtEveryLengthBoundary) {
  const std::u32string points = {0x0, 0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF};
  for (char32_t c : points) {
    std::string bytes;
    append(bytes, c);
    EXPECT_EQ(bytes.size(), c < 0x80      ? 1u
                            : c < 0x800   ? 2u
                            : c < 0x10000 ? 3u
                                          : 4u)
        << std::hex << static_cast<uint32_t>(c);
    EXPECT_EQ(sequenceLength(static_cast<unsigned char>(bytes[0])), bytes.size())
        << std::hex << static_cast<uint32_t>(c);
    EXPECT_EQ(decode(bytes), std::u32string(1, c)) << std::hex << static_cast<uint32_t>(c);
  }
  EXPECT_EQ(encode(points).size(), 1u + 1 + 2 + 2 + 3 + 3 + 4 + 4);
  EXPECT_EQ(decode(encode(points)), points);
}

}  // namespace
}  // namespace tavik::formats::utf8
