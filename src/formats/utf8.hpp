#pragma once
// UTF-8: decoding one sequence at a time, whole texts, validation, encoding.
// Well-formed means the shortest form of a code point up to U+10FFFF that is
// no surrogate.

#include <cstddef>
#include <string>
#include <string_view>

namespace tavik::formats::utf8 {

// One sequence read from a text.
struct Decoded {
  char32_t codePoint = 0;  // 0 when not valid
  std::size_t length = 1;  // bytes read: the sequence, or 1 when not valid
  bool valid = false;
};

// The sequence starting at `at` (which must be inside the text).
Decoded decodeAt(std::string_view text, std::size_t at);

// The length a sequence starting with `lead` claims (1 to 4), from the lead
// byte alone; 1 for a byte that starts no sequence.
std::size_t sequenceLength(unsigned char lead);

// True when the whole text is well-formed.
bool isValid(std::string_view text);

// The code points of a text; bytes that are not well-formed are dropped.
std::u32string decode(std::string_view text);

void append(std::string& out, char32_t codePoint);
std::string encode(std::u32string_view text);

}  // namespace tavik::formats::utf8
