#include "formats/char_filter.hpp"

namespace tavik::formats {
namespace {

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The number of bytes a UTF-8 sequence with this lead byte spans (1 for ASCII
// and for bytes that cannot lead a sequence).
size_t sequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

}  // namespace

std::string replaceOtherCharacters(std::string_view text, bool (*keep)(char), char replacement) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += keep(text[i]) ? text[i] : replacement;
      ++i;
      continue;
    }
    out += replacement;
    size_t length = sequenceLength(c);
    size_t end = i + 1;
    while (end < i + length && end < text.size() && isContinuation(static_cast<unsigned char>(text[end])))
      ++end;
    i = end;
  }
  return out;
}

}  // namespace tavik::formats
