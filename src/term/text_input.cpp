/*
 * Runs a single-line text field in the terminal. runText decodes the field's starting value into a
 * UTF-32 TextState and gives runField a FieldDriver whose three callbacks all share that state:
 * onTextKey edits the text and cursor and decides whether to continue, submit or abort, textView
 * draws the header, a sideways-scrolled input line with the cursor column, and the footer, and the
 * third builds the summary. Cursor and offset are code-point indices, and moves and deletions go
 * through prevBoundary and nextBoundary. Once runField has run, the edited text is returned as
 * UTF-8.
 */
#include <algorithm>

#include "formats/utf8.hpp"
#include "sys/try.hpp"
#include "term/form.hpp"
#include "term/form_loop.hpp"
#include "term/layout.hpp"
#include "term/theme.hpp"
#include "term/width.hpp"

namespace tavik::term {
namespace {

constexpr const char* kPrompt = "> ";
// Must match the display width of kPrompt, because textView uses it for the cursor column and the
// room instead of measuring the prompt.
constexpr int kPromptWidth = 2;
constexpr const char* kHelp = "left/right 移動  enter 決定  ctrl+c 中止";

struct TextState {
  std::u32string text;
  size_t cursor = 0;  // position in `text`, always on a character boundary
  size_t offset = 0;  // first character shown when the text is wider than the line
  std::string error;
  // Set by the first failed submit; from then on every edit re-validates, so the footer error
  // tracks the text.
  bool showError = false;
};

// True for combining marks and also for control characters, since charWidth gives those 0.
bool isZeroWidth(char32_t c) { return charWidth(c) == 0; }

// Cursor moves skip combining marks so they stay with their base character.
size_t prevBoundary(const std::u32string& t, size_t i) {
  // Steps back one code point, then past any zero-width ones, landing on their base: in "e"
  // followed by U+0301, cursor 2 goes to 1, which is zero-width, and so to 0.
  if (i == 0) return 0;
  --i;
  while (i > 0 && isZeroWidth(t[i])) --i;
  return i;
}

// Steps over one code point and every zero-width one after it: in "e", U+0301, "x", cursor 0 goes
// to 2; at or past the end it returns the size.
size_t nextBoundary(const std::u32string& t, size_t i) {
  if (i >= t.size()) return t.size();
  ++i;
  while (i < t.size() && isZeroWidth(t[i])) ++i;
  return i;
}

// Columns of t[from, to); when masked, each non-zero-width code point counts as one column, since
// it is shown as one '*'.
int widthOf(const std::u32string& t, size_t from, size_t to, bool masked) {
  int w = 0;
  for (size_t i = from; i < to; ++i) w += masked ? (isZeroWidth(t[i]) ? 0 : 1) : charWidth(t[i]);
  return w;
}

// Keeps only what belongs on one line: line breaks and tabs become nothing
// and blanks, other control characters are dropped.
std::u32string cleanPasted(const std::u32string& in) {
  std::u32string out;
  for (char32_t c : in) {
    if (c == U'\t') {
      out.push_back(U' ');
    } else if (c >= 0x20 && c != 0x7f && !(c >= 0x80 && c < 0xA0)) {
      out.push_back(c);
    }
  }
  return out;
}

// Inserts at the cursor and leaves the cursor after the inserted text; an empty insertion changes
// nothing.
void insert(TextState& s, const std::u32string& text) {
  s.text.insert(s.cursor, text);
  s.cursor += text.size();
}

// Only ctrl+c gives kAbort and only an accepted enter gives kSubmit. Cursor moves return at once,
// while edits break out of the switch to reach the re-validation below.
Step onTextKey(TextState& s, const TextField& field, const Key& key) {
  auto& t = s.text;
  switch (key.code) {
    case KeyCode::kCtrlC:
      return Step::kAbort;
    case KeyCode::kEnter: {
      std::string answer = formats::utf8::encode(t);
      if (field.validate) {
        // A rejected answer keeps the field open with the message stored, and turns on showError.
        if (auto ok = field.validate(answer); !ok) {
          s.error = ok.error().text();
          s.showError = true;
          return Step::kContinue;
        }
      }
      return Step::kSubmit;
    }
    case KeyCode::kRune:
      insert(s, key.text);
      break;
    case KeyCode::kPaste:
      insert(s, cleanPasted(key.text));
      break;
    case KeyCode::kLeft:
    case KeyCode::kCtrlB:
      s.cursor = prevBoundary(t, s.cursor);
      return Step::kContinue;
    case KeyCode::kRight:
    case KeyCode::kCtrlF:
      s.cursor = nextBoundary(t, s.cursor);
      return Step::kContinue;
    case KeyCode::kHome:
    case KeyCode::kCtrlA:
      s.cursor = 0;
      return Step::kContinue;
    case KeyCode::kEnd:
    case KeyCode::kCtrlE:
      s.cursor = t.size();
      return Step::kContinue;
    case KeyCode::kBackspace: {
      // At position 0 prevBoundary returns 0, so nothing is erased; otherwise a base character and
      // its combining marks go together.
      size_t from = prevBoundary(t, s.cursor);
      t.erase(from, s.cursor - from);
      s.cursor = from;
      break;
    }
    case KeyCode::kDelete:
    case KeyCode::kCtrlD:
      // At the end nextBoundary returns the size, so the count is 0 and nothing is erased.
      t.erase(s.cursor, nextBoundary(t, s.cursor) - s.cursor);
      break;
    case KeyCode::kCtrlU:
      // Erases everything left of the cursor.
      t.erase(0, s.cursor);
      s.cursor = 0;
      break;
    case KeyCode::kCtrlK:
      // Erases from the cursor to the end.
      t.erase(s.cursor);
      break;
    // Skips blanks left of the cursor, then the run of non-blanks before them: "foo bar  " with
    // the cursor at 9 gives from = 4, leaving "foo ". Only U+0020 counts as a blank.
    case KeyCode::kCtrlW: {
      size_t from = s.cursor;
      while (from > 0 && t[from - 1] == U' ') --from;
      while (from > 0 && t[from - 1] != U' ') --from;
      t.erase(from, s.cursor - from);
      s.cursor = from;
      break;
    }
    // Unhandled keys return without re-validating.
    default:
      return Step::kContinue;
  }
  // After an edit the shown error follows the current text.
  if (s.showError && field.validate) {
    auto ok = field.validate(formats::utf8::encode(t));
    s.error = ok ? "" : ok.error().text();
  }
  return Step::kContinue;
}

Frame textView(TextState& s, const TextField& field, Size size) {
  Frame f;
  f.lines = headerLines(field.title, field.description);
  // With 80 columns, room is 80 - 1 - 2 - 1 = 76; a very narrow terminal still gets 4.
  int room = std::max(4, size.cols - 1 - kPromptWidth - 1);  // one column kept for the cursor
  std::string line = theme::selector(kPrompt);
  int cursorCol = kPromptWidth;
  if (s.text.empty()) {
    // The cursor stays just after the prompt, before the placeholder.
    line += theme::placeholder(truncateToWidth(field.placeholder, room));
  } else {
    // Scrolls sideways so the cursor stays in view.
    s.offset = std::min(s.offset, s.cursor);
    // Advances by whole boundaries until the text from offset to cursor fits in room columns.
    while (s.offset < s.cursor && widthOf(s.text, s.offset, s.cursor, field.masked) > room) {
      s.offset = nextBoundary(s.text, s.offset);
    }
    std::string shown;
    int used = 0;
    for (size_t i = s.offset; i < s.text.size(); ++i) {
      int w = field.masked ? (isZeroWidth(s.text[i]) ? 0 : 1) : charWidth(s.text[i]);
      // Lets the shown text reach room + 1 columns, so with the prompt the line stays within cols
      // - 1: 2 + 77 = 79 at 80 columns. A wide character that would pass this is left out whole.
      if (used + w > room + 1) break;
      if (field.masked) {
        // Zero-width code points add no '*', matching widthOf's masked count.
        if (w > 0) shown += '*';
      } else {
        formats::utf8::append(shown, s.text[i]);
      }
      used += w;
    }
    line += shown;
    cursorCol += widthOf(s.text, s.offset, s.cursor, field.masked);
  }
  f.lines.push_back(line);
  // The cursor goes on the input line, the last line before the footer.
  f.cursorLine = static_cast<int>(f.lines.size()) - 1;
  f.cursorCol = cursorCol;
  appendFooter(f.lines, s.showError ? s.error : "", kHelp);
  return f;
}

}  // namespace

sys::Result<std::string> runText(const TextField& field) {
  TextState state;
  state.text = formats::utf8::decode(field.value);
  state.cursor = state.text.size();
  FieldDriver driver{
      [&](const Key& k) { return onTextKey(state, field, k); },
      [&](Size size) { return textView(state, field, size); },
      [&](Size) {
        // A masked summary shows one '*' per non-zero-width code point, never the text itself.
        std::string answer =
            field.masked
                ? std::string(static_cast<size_t>(widthOf(state.text, 0, state.text.size(), true)), '*')
                : formats::utf8::encode(state.text);
        // The placeholder stands in only in the summary; the value returned below is still the
        // empty text.
        if (state.text.empty() && field.placeholderIsDefault) answer = field.placeholder;
        return summaryFrame(field.title, answer);
      },
  };
  TAVIK_TRY(runField(driver));
  return formats::utf8::encode(state.text);
}

}  // namespace tavik::term
