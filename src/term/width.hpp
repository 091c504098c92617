#pragma once
// Display widths of text in a terminal, from the Unicode data of utf8proc:
// East Asian wide and full-width characters take two columns, combining marks
// none. Escape sequences inside a styled text take no columns.

#include <string>
#include <string_view>

namespace tavik::term {

// Columns taken by one code point: 0, 1 or 2 (control characters: 0).
int charWidth(char32_t c);
// Columns taken by a UTF-8 text; CSI escape sequences are skipped.
int textWidth(std::string_view utf8);
// The longest prefix of a styled UTF-8 text that fits in `width` columns,
// escape sequences kept; a reset is appended when the text was cut inside a
// style.
std::string truncateToWidth(std::string_view utf8, int width);

}  // namespace tavik::term
