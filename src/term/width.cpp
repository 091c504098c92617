/*
 * Measures and cuts terminal text by display columns. charWidth takes per-code-point widths from
 * utf8proc, with control characters forced to 0. textWidth and truncateToWidth walk the UTF-8 one
 * code point at a time and step over escape sequences with escapeLength, so those add no width.
 */
#include "term/width.hpp"

#include <algorithm>

#include <utf8proc.h>

#include "formats/utf8.hpp"

namespace tavik::term {
namespace {

// Length of a CSI (ESC [ ... final) or two-byte escape at `i`.
size_t escapeLength(std::string_view s, size_t i) {
  // A lone ESC at the end counts as one byte.
  if (i + 1 >= s.size()) return s.size() - i;
  // Any ESC not followed by '[' is taken as two bytes.
  if (s[i + 1] != '[') return 2;
  size_t j = i + 2;
  // Scans to the final byte in 0x40–0x7E: "\x1b[31m" at 0 ends at the 'm' at 4, giving 5. An
  // unterminated sequence runs to the end of the text.
  while (j < s.size() &&
         !(static_cast<unsigned char>(s[j]) >= 0x40 && static_cast<unsigned char>(s[j]) <= 0x7e))
    ++j;
  return std::min(s.size(), j + 1) - i;
}

}  // namespace

int charWidth(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return 0;
  return utf8proc_charwidth(static_cast<utf8proc_int32_t>(c));
}

int textWidth(std::string_view s) {
  int width = 0;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '\x1b') {
      i += escapeLength(s, i);
      continue;
    }
    const formats::utf8::Decoded d = formats::utf8::decodeAt(s, i);
    i += d.length;
    width += charWidth(d.codePoint);
  }
  return width;
}

std::string truncateToWidth(std::string_view s, int width) {
  std::string out;
  int used = 0;
  bool styled = false;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '\x1b') {
      size_t n = escapeLength(s, i);
      out.append(s.substr(i, n));
      std::string_view seq = s.substr(i, n);
      // Any SGR sequence other than a reset marks the text as styled, and a reset clears that.
      if (!seq.empty() && seq.back() == 'm') styled = seq != "\x1b[0m" && seq != "\x1b[m";
      i += n;
      continue;
    }
    const formats::utf8::Decoded d = formats::utf8::decodeAt(s, i);
    const size_t n = d.length;
    const int w = charWidth(d.codePoint);
    // Stops at the first character that does not fit, so any escape sequences after the cut are
    // dropped too.
    if (used + w > width) {
      if (styled) out += "\x1b[0m";
      return out;
    }
    used += w;
    out.append(s.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace tavik::term
