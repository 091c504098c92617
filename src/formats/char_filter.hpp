#pragma once
// Replacing every character outside an allowed ASCII set, for texts that end
// up in file or variable names.

#include <string>
#include <string_view>

namespace tavik::formats {

// `text` with every character for which `keep` is false replaced by one
// `replacement`. `keep` sees ASCII bytes only: a UTF-8 sequence counts as one
// character and is always replaced; a stray byte of a broken sequence is one
// character of its own.
std::string replaceOtherCharacters(std::string_view text, bool (*keep)(char), char replacement);

}  // namespace tavik::formats
