#pragma once
// Shared console styles. Colours are 256-colour palette indexes (or 24-bit
// hex colours for the banner), lowered to what the terminal can show, and left
// out entirely when standard output is no terminal or NO_COLOR is set.

#include <cstdint>
#include <string>
#include <string_view>

namespace tavik::ui {

enum class ColorLevel { kNone, kBasic16, kPalette256, kTrueColor };

// Decided once from standard output, NO_COLOR, TERM and COLORTERM.
ColorLevel colorLevel();
// For tests and for forcing plain output.
void setColorLevel(ColorLevel level);

// A text style: palette foreground (-1 for none), or an RGB foreground, bold.
struct Style {
  int palette = -1;
  int32_t rgb = -1;  // 0xRRGGBB, or -1
  bool bold = false;
};

extern const Style kSuccessStyle;  // 42
extern const Style kErrorStyle;    // 196
extern const Style kWarningStyle;  // 214
extern const Style kInfoStyle;     // 39
extern const Style kDimStyle;      // 245
extern const Style kTitleStyle;    // bold 39

// The text between the style's escape sequence and the reset sequence, or the
// plain text when colour is off.
std::string render(const Style& style, std::string_view text);
Style hexStyle(std::string_view hex);  // "#RRGGBB"

// The four basic colours (SGR 32, 36, 31, 33).
enum class Basic { kGreen = 32, kCyan = 36, kRed = 31, kYellow = 33 };
std::string basic(Basic color, std::string_view text);

// The escape sequence selecting a style's colours at the current level
// (empty when colour is off). Shared with the terminal forms.
std::string styleStart(const Style& style);
inline constexpr const char* kReset = "\x1b[0m";

// Nearest basic colour index (0-15) of a palette index, and nearest palette
// index of an RGB colour.
int paletteTo16(int index);
int rgbTo256(int32_t rgb);

}  // namespace tavik::ui
