/*
 * Runs three terminal prompts: pick one option, mark several, or answer yes or no. Each prompt
 * builds a FieldDriver from three lambdas and hands it to runField. One lambda maps a key to a
 * Step, one draws the frame for the current terminal size, and one draws the summary. The lambdas
 * share state by reference, a ChoiceState or a bool, and the function reads its answer from that
 * state once runField returns; a failure of runField is passed up unchanged.
 */
#include <algorithm>

#include "sys/try.hpp"
#include "term/form.hpp"
#include "term/form_loop.hpp"
#include "term/layout.hpp"
#include "term/theme.hpp"

namespace tavik::term {
namespace {

constexpr const char* kSelectHelp = "up/down 移動  enter 決定  esc/ctrl+c 中止";
constexpr const char* kMultiHelp = "up/down 移動  space/x 選択  a 全選択  enter 決定  esc/ctrl+c 中止";

// cursor indexes the options. marked holds one flag per option in multi-select and stays empty for
// single select. error holds the validation message, and showError says whether it is shown yet.
struct ChoiceState {
  size_t cursor = 0;
  size_t top = 0;  // first option shown when the list is taller than the terminal
  std::vector<bool> marked;
  std::string error;
  bool showError = false;
};

// Moves the cursor; returns true when the key was a movement.
bool moveCursor(ChoiceState& s, size_t count, const Key& key) {
  // With no options nothing moves, and the key is left to the caller. Otherwise the cursor wraps
  // at both ends: with three options, up from 0 goes to 2 and down from 2 goes to 0.
  if (count == 0) return false;
  // Letters count only as a single-character rune, so j, k, g and G work alongside the arrow keys.
  bool isRune = key.code == KeyCode::kRune && key.text.size() == 1;
  char32_t r = isRune ? key.text[0] : 0;
  if (key.code == KeyCode::kUp || key.code == KeyCode::kCtrlP || r == U'k') {
    s.cursor = s.cursor == 0 ? count - 1 : s.cursor - 1;
  } else if (key.code == KeyCode::kDown || key.code == KeyCode::kCtrlN || r == U'j' ||
             key.code == KeyCode::kTab) {
    s.cursor = s.cursor + 1 >= count ? 0 : s.cursor + 1;
  } else if (key.code == KeyCode::kHome || r == U'g') {
    s.cursor = 0;
  } else if (key.code == KeyCode::kEnd || r == U'G') {
    s.cursor = count - 1;
  } else {
    return false;
  }
  return true;
}

// The option lines, scrolled so the cursor is visible within the rows left.
void appendOptions(std::vector<std::string>& lines, ChoiceState& s, const std::vector<Option>& options,
                   bool multi, Size size, int otherLines) {
  // The rows left for options after otherLines, minus one for the position line, but never fewer
  // than 3.
  size_t room = static_cast<size_t>(std::max(3, size.rows - otherLines - 1));
  size_t count = options.size();
  size_t shown = std::min(room, count);
  // Scrolls just far enough to keep the cursor in view. With 8 options, 5 shown and the cursor
  // moving to 6 from top 0, top becomes 6 + 1 - 5 = 2, showing options 2 to 6.
  if (s.cursor < s.top) s.top = s.cursor;
  if (s.cursor >= s.top + shown) s.top = s.cursor + 1 - shown;
  // Keeps the window full at the end of the list. With no options, shown is 0 and top clamps to 0.
  s.top = std::min(s.top, count - shown);
  for (size_t i = s.top; i < s.top + shown; ++i) {
    bool here = i == s.cursor;
    std::string line = here ? theme::selector("> ") : "  ";
    if (multi) line += s.marked[i] ? theme::marked("[x]") + " " : std::string("[ ] ");
    line += options[i].label;
    lines.push_back(line);
  }
  // The position line, such as (7/8), appears only when some options are hidden.
  if (shown < count) {
    lines.push_back(theme::help("  (" + std::to_string(s.cursor + 1) + "/" + std::to_string(count) + ")"));
  }
}

std::vector<std::string> markedValues(const ChoiceState& s, const std::vector<Option>& options) {
  std::vector<std::string> values;
  for (size_t i = 0; i < options.size(); ++i) {
    if (s.marked[i]) values.push_back(options[i].value);
  }
  return values;
}

}  // namespace

sys::Result<size_t> runSelect(const SelectField& field) {
  // An empty list is refused, since the returned index must name an option.
  if (field.options.empty()) return sys::fail("選択肢がありません");
  ChoiceState state;
  // The cursor starts on the option whose value equals field.current, or on the first option when
  // none matches.
  for (size_t i = 0; i < field.options.size(); ++i) {
    if (field.options[i].value == field.current) {
      state.cursor = i;
      break;
    }
  }
  FieldDriver driver{
      [&](const Key& k) {
        if (k.code == KeyCode::kCtrlC || k.code == KeyCode::kEscape) return Step::kAbort;
        if (k.code == KeyCode::kEnter) return Step::kSubmit;
        moveCursor(state, field.options.size(), k);
        return Step::kContinue;
      },
      [&](Size size) {
        Frame f;
        f.lines = headerLines(field.title, field.description);
        // otherLines is the header height plus 2, space kept for what appendFooter adds.
        appendOptions(f.lines, state, field.options, false, size, static_cast<int>(f.lines.size()) + 2);
        appendFooter(f.lines, "", kSelectHelp);
        return f;
      },
      [&](Size) { return summaryFrame(field.title, field.options[state.cursor].label); },
  };
  TAVIK_TRY(runField(driver));
  // The answer is the position of the chosen option, not its value.
  return state.cursor;
}

sys::Result<std::vector<size_t>> runMultiSelect(const MultiSelectField& field) {
  ChoiceState state;
  for (const auto& o : field.options) state.marked.push_back(o.marked);
  // This only runs after an Enter has shown an error. Until then no message appears; from then on
  // the message follows each change to the marks.
  auto revalidate = [&] {
    if (!state.showError || !field.validate) return;
    auto ok = field.validate(markedValues(state, field.options));
    state.error = ok ? "" : ok.error().text();
  };
  FieldDriver driver{
      [&](const Key& k) {
        if (k.code == KeyCode::kCtrlC || k.code == KeyCode::kEscape) return Step::kAbort;
        if (k.code == KeyCode::kEnter) {
          if (field.validate) {
            // A failed validation keeps the prompt open and shows the message instead of
            // submitting.
            if (auto ok = field.validate(markedValues(state, field.options)); !ok) {
              state.error = ok.error().text();
              state.showError = true;
              return Step::kContinue;
            }
          }
          return Step::kSubmit;
        }
        // Movement keys are handled before the toggles, so j, k, g and G never mark anything.
        if (moveCursor(state, field.options.size(), k)) return Step::kContinue;
        char32_t r = k.code == KeyCode::kRune && k.text.size() == 1 ? k.text[0] : 0;
        if ((r == U' ' || r == U'x') && !field.options.empty()) {
          state.marked[state.cursor] = !state.marked[state.cursor];
        } else if (r == U'a' || k.code == KeyCode::kCtrlA) {
          // a marks every option unless all are already marked, in which case it clears them all.
          bool all = std::all_of(state.marked.begin(), state.marked.end(), [](bool b) { return b; });
          std::fill(state.marked.begin(), state.marked.end(), !all);
        } else {
          // Other keys skip revalidation, since the marks did not change.
          return Step::kContinue;
        }
        revalidate();
        return Step::kContinue;
      },
      [&](Size size) {
        Frame f;
        f.lines = headerLines(field.title, field.description);
        // One more row is kept for the footer when an error message will be shown.
        int extra = state.showError && !state.error.empty() ? 3 : 2;
        appendOptions(f.lines, state, field.options, true, size, static_cast<int>(f.lines.size()) + extra);
        appendFooter(f.lines, state.showError ? state.error : "", kMultiHelp);
        return f;
      },
      [&](Size) {
        std::string answer;
        // The summary lists the marked labels in option order, separated by commas, and is empty
        // when nothing is marked.
        for (size_t i = 0; i < field.options.size(); ++i) {
          if (!state.marked[i]) continue;
          if (!answer.empty()) answer += ", ";
          answer += field.options[i].label;
        }
        return summaryFrame(field.title, answer);
      },
  };
  TAVIK_TRY(runField(driver));
  // The answer is the positions of the marked options, in ascending order.
  std::vector<size_t> positions;
  for (size_t i = 0; i < state.marked.size(); ++i) {
    if (state.marked[i]) positions.push_back(i);
  }
  return positions;
}

sys::Result<bool> runConfirm(const ConfirmField& field) {
  // value starts from field.value, so pressing Enter alone accepts the default.
  bool value = field.value;
  FieldDriver driver{
      [&](const Key& k) {
        char32_t r = k.code == KeyCode::kRune && k.text.size() == 1 ? k.text[0] : 0;
        switch (k.code) {
          case KeyCode::kCtrlC:
          case KeyCode::kEscape:
            return Step::kAbort;
          case KeyCode::kEnter:
            return Step::kSubmit;
          // Left and h pick the affirmative button, right and l pick the negative one, and Tab or
          // Shift+Tab flip between them.
          case KeyCode::kLeft:
            value = true;
            return Step::kContinue;
          case KeyCode::kRight:
            value = false;
            return Step::kContinue;
          case KeyCode::kTab:
          case KeyCode::kShiftTab:
            value = !value;
            return Step::kContinue;
          default:
            break;
        }
        if (r == U'h') value = true;
        if (r == U'l') value = false;
        // y or n sets the answer and submits at once, without Enter.
        if (r == U'y' || r == U'Y') {
          value = true;
          return Step::kSubmit;
        }
        if (r == U'n' || r == U'N') {
          value = false;
          return Step::kSubmit;
        }
        return Step::kContinue;
      },
      [&](Size) {
        Frame f;
        f.lines = headerLines(field.title, field.description);
        f.lines.push_back(theme::button(field.affirmative, value) + "  " +
                          theme::button(field.negative, !value));
        appendFooter(f.lines, "", "left/right 選択  y/n 回答  enter 決定  esc/ctrl+c 中止");
        return f;
      },
      [&](Size) { return summaryFrame(field.title, value ? field.affirmative : field.negative); },
  };
  TAVIK_TRY(runField(driver));
  return value;
}

}  // namespace tavik::term
