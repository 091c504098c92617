/*
 * Decides colour support once and turns Style values into SGR sequences for that level. colorLevel
 * runs detect lazily under a once_flag unless setColorLevel has forced a level. styleStart lowers
 * an RGB colour to the 256 palette and, at 16 colours, further to a basic index, and a palette
 * index straight to a basic one. render and basic wrap the text with the sequence and kReset, and
 * return the plain text when colour is off.
 */
#include "ui/styles.hpp"

#include <cstdlib>
#include <mutex>
#include <string>

#include "sys/host/environment.hpp"
#include "sys/host/standard_streams.hpp"

namespace tavik::ui {
namespace {

std::string envText(const char* name) { return sys::environmentText(name); }

ColorLevel detect() {
  // Checks run in order and the first match wins: any non-empty NO_COLOR, output that is no
  // terminal, TERM=dumb, COLORTERM truecolor or 24bit, TERM containing 256color; anything else
  // gets 16 colours.
  if (!envText("NO_COLOR").empty()) return ColorLevel::kNone;
  if (!sys::outputIsTerminal()) return ColorLevel::kNone;
  std::string term = envText("TERM");
  std::string colorterm = envText("COLORTERM");
  if (term == "dumb") return ColorLevel::kNone;
  if (colorterm == "truecolor" || colorterm == "24bit") return ColorLevel::kTrueColor;
  if (term.find("256color") != std::string::npos) return ColorLevel::kPalette256;
  return ColorLevel::kBasic16;
}

// Stays kNone until detection or a forced level replaces it.
ColorLevel gLevel = ColorLevel::kNone;
std::once_flag gOnce;
bool gForced = false;

// Indices 16–231 form a 6×6×6 cube, index = 16 + 36r + 6g + b, each step 0 or 55 + 40v: 196 gives
// i = 180, r = 5, so 0xff0000. Indices 232–255 are greys of 8 + 10k, from 8 up to 238.
int32_t paletteRgb(int index) {
  static const int32_t kBase[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                    0x008080, 0xc0c0c0, 0x808080, 0xff0000, 0x00ff00, 0xffff00,
                                    0x0000ff, 0xff00ff, 0x00ffff, 0xffffff};
  if (index < 16) return kBase[index];
  if (index < 232) {
    int i = index - 16;
    auto level = [](int v) { return v == 0 ? 0 : 55 + v * 40; };
    return (level(i / 36) << 16) | (level((i / 6) % 6) << 8) | level(i % 6);
  }
  int g = 8 + (index - 232) * 10;
  return (g << 16) | (g << 8) | g;
}

// Squared RGB distance, only ever compared, so no root is needed.
int distance(int32_t a, int32_t b) {
  int dr = ((a >> 16) & 0xFF) - ((b >> 16) & 0xFF);
  int dg = ((a >> 8) & 0xFF) - ((b >> 8) & 0xFF);
  int db = (a & 0xFF) - (b & 0xFF);
  return dr * dr + dg * dg + db * db;
}

// Indices 0–7 map to SGR 30–37 and 8–15 to 90–97.
std::string fg16(int idx) {
  return idx < 8 ? "\x1b[" + std::to_string(30 + idx) + "m" : "\x1b[" + std::to_string(90 + idx - 8) + "m";
}

}  // namespace

ColorLevel colorLevel() {
  // A level forced before the first call skips detection here.
  std::call_once(gOnce, [] {
    if (!gForced) gLevel = detect();
  });
  return gLevel;
}

void setColorLevel(ColorLevel level) {
  // Uses up the once flag, so a later colorLevel never replaces the forced level with a detected
  // one.
  std::call_once(gOnce, [] {});
  gForced = true;
  gLevel = level;
}

const Style kSuccessStyle{42, -1, false};
const Style kErrorStyle{196, -1, false};
const Style kWarningStyle{214, -1, false};
const Style kInfoStyle{39, -1, false};
const Style kDimStyle{245, -1, false};
const Style kTitleStyle{39, -1, true};

// The strict comparison keeps the lower index on ties.
int paletteTo16(int index) {
  if (index < 16) return index;
  int32_t rgb = paletteRgb(index);
  int best = 0;
  for (int i = 1; i < 16; ++i) {
    if (distance(paletteRgb(i), rgb) < distance(paletteRgb(best), rgb)) best = i;
  }
  return best;
}

// Searches only 16–255, so the result is never one of the basic 16 colours, whose values the
// terminal may change.
int rgbTo256(int32_t rgb) {
  int best = 16;
  for (int i = 16; i < 256; ++i) {
    if (distance(paletteRgb(i), rgb) < distance(paletteRgb(best), rgb)) best = i;
  }
  return best;
}

Style hexStyle(std::string_view hex) {
  if (!hex.empty() && hex[0] == '#') hex.remove_prefix(1);
  // "#FFBF00" gives 0xFFBF00; text strtol cannot read gives 0. The palette stays -1, so styleStart
  // takes the RGB path.
  return Style{-1, static_cast<int32_t>(std::strtol(std::string(hex).c_str(), nullptr, 16)), false};
}

std::string styleStart(const Style& style) {
  ColorLevel level = colorLevel();
  if (level == ColorLevel::kNone) return "";
  std::string seq;
  // Bold is emitted even when the style has no colour.
  if (style.bold) seq += "\x1b[1m";
  // An RGB colour wins over a palette index when both are set.
  if (style.rgb >= 0) {
    int32_t c = style.rgb;
    if (level == ColorLevel::kTrueColor) {
      seq += "\x1b[38;2;" + std::to_string((c >> 16) & 0xFF) + ";" + std::to_string((c >> 8) & 0xFF) + ";" +
             std::to_string(c & 0xFF) + "m";
    } else if (level == ColorLevel::kPalette256) {
      seq += "\x1b[38;5;" + std::to_string(rgbTo256(c)) + "m";
    } else {
      // At 16 colours an RGB colour is lowered twice, first to the nearest palette index and then
      // to the nearest basic colour.
      seq += fg16(paletteTo16(rgbTo256(c)));
    }
  } else if (style.palette >= 0) {
    if (level == ColorLevel::kBasic16) {
      seq += fg16(paletteTo16(style.palette));
    } else {
      seq += "\x1b[38;5;" + std::to_string(style.palette) + "m";
    }
  }
  return seq;
}

std::string render(const Style& style, std::string_view text) {
  std::string start = styleStart(style);
  if (start.empty()) return std::string(text);
  return start + std::string(text) + kReset;
}

std::string basic(Basic color, std::string_view text) {
  if (colorLevel() == ColorLevel::kNone) return std::string(text);
  return "\x1b[" + std::to_string(static_cast<int>(color)) + "m" + std::string(text) + kReset;
}

}  // namespace tavik::ui
