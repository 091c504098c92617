/*
 * Theme helpers for the terminal forms. Each text helper wraps its text in one fixed ui::Style
 * through ui::render, so lowering to the terminal's colours and the plain fallback follow
 * ui::colorLevel. button adds a palette background built here, next to a foreground from
 * ui::styleStart.
 */
#include "term/theme.hpp"

#include "ui/styles.hpp"

namespace tavik::term::theme {
namespace {

constexpr ui::Style kTitle{183, -1, true};
constexpr ui::Style kDescription{246, -1, false};
constexpr ui::Style kPlaceholder{242, -1, false};
constexpr ui::Style kSelector{212, -1, false};
constexpr ui::Style kMarked{157, -1, false};
constexpr ui::Style kError{210, -1, false};
constexpr ui::Style kHelp{244, -1, false};
constexpr ui::Style kAnswer{225, -1, false};

// Background SGR for a palette index at the current level: nothing without colour, the nearest
// basic colour as 40–47 or 100–107 at 16 colours (index 9 gives 101), else 48;5;n.
std::string background(int palette) {
  switch (ui::colorLevel()) {
    case ui::ColorLevel::kNone:
      return "";
    case ui::ColorLevel::kBasic16: {
      int idx = ui::paletteTo16(palette);
      return "\x1b[" + std::to_string(idx < 8 ? 40 + idx : 100 + idx - 8) + "m";
    }
    default:
      return "\x1b[48;5;" + std::to_string(palette) + "m";
  }
}

}  // namespace

std::string title(std::string_view text) { return ui::render(kTitle, text); }
std::string description(std::string_view text) { return ui::render(kDescription, text); }
std::string placeholder(std::string_view text) { return ui::render(kPlaceholder, text); }
std::string selector(std::string_view text) { return ui::render(kSelector, text); }
std::string marked(std::string_view text) { return ui::render(kMarked, text); }
std::string errorText(std::string_view text) { return ui::render(kError, text); }
std::string help(std::string_view text) { return ui::render(kHelp, text); }
std::string answer(std::string_view text) { return ui::render(kAnswer, text); }

std::string button(std::string_view label, bool focused) {
  if (ui::colorLevel() == ui::ColorLevel::kNone) {
    // Both forms are the label plus four columns wide, so toggling focus does not shift the line.
    return focused ? "[ " + std::string(label) + " ]" : "  " + std::string(label) + "  ";
  }
  const ui::Style fg{focused ? 235 : 252, -1, focused};
  // The reset at the end clears both the foreground and the background.
  return background(focused ? 212 : 238) + ui::styleStart(fg) + "  " + std::string(label) + "  " + ui::kReset;
}

}  // namespace tavik::term::theme
