/*
 * feed keeps unfinished escape and UTF-8 sequences for the next call and hands characters to put,
 * control sequences to csi and control bytes to direct cursor updates. cells_ stays rows_ by cols_
 * with the cursor inside it; wrapPending_ marks a write to the last column, so the wrap waits for
 * the next character. lines, text and beforeCursor read the grid back.
 */
#include "support/screen_model.hpp"

#include "formats/utf8.hpp"

#include <algorithm>
#include <clocale>
#include <cwchar>

#include <locale.h>

namespace tavik::test {
namespace {

// Made once, the locale is switched in around wcwidth for this thread only; characters wcwidth
// cannot print (-1) count as width 0 and so join the previous cell like combining marks.
int systemWidth(char32_t c) {
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  locale_t old = uselocale(utf8);
  int w = wcwidth(static_cast<wchar_t>(c));
  uselocale(old);
  return w < 0 ? 0 : w;
}

// Fields are split on ';'; a missing, empty, non-numeric or zero field gives the fallback.
// Example: "5;12" gives 12 for index 1, and "5;" gives the fallback.
int param(std::string_view params, size_t index, int fallback) {
  size_t start = 0;
  for (size_t i = 0; i < index; ++i) {
    start = params.find(';', start);
    if (start == std::string_view::npos) return fallback;
    ++start;
  }
  size_t end = params.find(';', start);
  std::string_view p = params.substr(start, end == std::string_view::npos ? params.npos : end - start);
  if (p.empty()) return fallback;
  int v = 0;
  for (char ch : p) {
    if (ch < '0' || ch > '9') return fallback;
    v = v * 10 + (ch - '0');
  }
  return v == 0 ? fallback : v;
}

}  // namespace

Screen::Screen(int rows, int cols) : rows_(rows), cols_(cols), cells_(rows, std::vector<Cell>(cols)) {}

void Screen::resize(int rows, int cols) {
  for (auto& r : cells_) r.resize(cols);
  while (static_cast<int>(cells_.size()) > rows) {
    // xterm keeps the cursor row in view by dropping lines from the top.
    if (row_ > 0) {
      cells_.erase(cells_.begin());
      --row_;
    } else {
      cells_.pop_back();
    }
  }
  while (static_cast<int>(cells_.size()) < rows) cells_.emplace_back(cols);
  rows_ = rows;
  cols_ = cols;
  col_ = std::min(col_, cols_ - 1);
  wrapPending_ = false;
}

void Screen::lineFeed() {
  if (row_ + 1 < rows_) {
    ++row_;
  } else {
    cells_.erase(cells_.begin());
    cells_.emplace_back(cols_);
  }
}

void Screen::put(char32_t c) {
  int w = systemWidth(c);
  if (w == 0) {  // combining mark: joins the previous cell
    int pc = col_ > 0 ? col_ - 1 : 0;
    // A mark after a wide character would land on its continuation half, so it steps back to the
    // character's own cell.
    if (cells_[row_][pc].continuation && pc > 0) --pc;
    formats::utf8::append(cells_[row_][pc].ch, c);
    return;
  }
  // Example with 80 columns: a wide character at column 79 needs two cells, and 79 + 2 > 80, so it
  // goes to the start of the next line.
  if (wrapPending_ || col_ + w > cols_) {
    col_ = 0;
    lineFeed();
    wrapPending_ = false;
  }
  Cell& cell = cells_[row_][col_];
  cell.ch.clear();
  formats::utf8::append(cell.ch, c);
  cell.continuation = false;
  if (w == 2) cells_[row_][col_ + 1] = Cell{"", true};
  col_ += w;
  if (col_ >= cols_) {
    col_ = cols_ - 1;
    wrapPending_ = true;
  }
}

void Screen::csi(std::string_view params, char final) {
  bool priv = !params.empty() && params[0] == '?';
  if (priv) return;  // modes (cursor visibility, bracketed paste)
  wrapPending_ = false;
  switch (final) {
    case 'A':
      row_ = std::max(0, row_ - param(params, 0, 1));
      break;
    case 'B':
      row_ = std::min(rows_ - 1, row_ + param(params, 0, 1));
      break;
    case 'C':
      col_ = std::min(cols_ - 1, col_ + param(params, 0, 1));
      break;
    case 'D':
      col_ = std::max(0, col_ - param(params, 0, 1));
      break;
    case 'G':
      col_ = std::clamp(param(params, 0, 1) - 1, 0, cols_ - 1);
      break;
    case 'H':
      row_ = std::clamp(param(params, 0, 1) - 1, 0, rows_ - 1);
      col_ = std::clamp(param(params, 1, 1) - 1, 0, cols_ - 1);
      break;
    case 'J': {
      // No parameter means mode 0, from the cursor to the end of the screen; mode 2 clears every
      // row; other modes do nothing.
      int mode = params.empty() ? 0 : param(params, 0, 0);
      if (mode == 0) {
        for (int c = col_; c < cols_; ++c) cells_[row_][c] = Cell{};
        for (int r = row_ + 1; r < rows_; ++r) cells_[r].assign(cols_, Cell{});
      } else if (mode == 2) {
        for (auto& r : cells_) r.assign(cols_, Cell{});
      }
      break;
    }
    case 'K': {
      int mode = params.empty() ? 0 : param(params, 0, 0);
      // Mode 0 erases from the cursor to the line's end, 1 from its start through the cursor, and
      // any other mode the whole line.
      int from = mode == 0 ? col_ : 0;
      int to = mode == 1 ? col_ + 1 : cols_;
      for (int c = from; c < to; ++c) cells_[row_][c] = Cell{};
      break;
    }
    default:
      break;  // colours and anything else leave the cells alone
  }
}

void Screen::feed(std::string_view bytes) {
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    if (!escape_.empty()) {
      escape_ += ch;
      // ESC followed by anything but '[' is dropped; a CSI ends at a byte from 0x40 to 0x7e, and
      // the bytes between ESC [ and it are the parameters.
      if (escape_.size() == 2 && ch != '[') {
        escape_.clear();  // two-byte escape: ignored
      } else if (escape_.size() > 2 && b >= 0x40 && b <= 0x7e) {
        csi(std::string_view(escape_).substr(2, escape_.size() - 3), ch);
        escape_.clear();
      }
      continue;
    }
    if (!utf8_.empty() || b >= 0x80) {
      utf8_ += ch;
      unsigned char lead = static_cast<unsigned char>(utf8_[0]);
      // The lead byte gives the length; a stray continuation byte is a one-byte sequence and
      // becomes U+FFFD. Example: E3 81 82 gives 0x3 << 12 | 0x1 << 6 | 0x2 = U+3042.
      size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      if (utf8_.size() < need) continue;
      char32_t c = need == 1 ? 0xFFFD : lead & (0xFF >> (need + 1));
      for (size_t i = 1; i < need; ++i) c = (c << 6) | (static_cast<unsigned char>(utf8_[i]) & 0x3F);
      utf8_.clear();
      put(c);
      continue;
    }
    switch (ch) {
      case '\x1b':
        escape_ = "\x1b";
        break;
      case '\r':
        col_ = 0;
        wrapPending_ = false;
        break;
      case '\n':
        lineFeed();
        wrapPending_ = false;
        break;
      case '\b':
        col_ = std::max(0, col_ - 1);
        wrapPending_ = false;
        break;
      case '\a':
        break;
      default:
        if (b >= 0x20) put(b);
    }
  }
}

std::string Screen::rowText(int r, int toCol) const {
  std::string s;
  for (int c = 0; c < toCol && c < cols_; ++c) {
    // Continuation cells add nothing, so a wide character appears once.
    if (!cells_[r][c].continuation) s += cells_[r][c].ch;
  }
  return s;
}

std::vector<std::string> Screen::lines() const {
  std::vector<std::string> out;
  for (int r = 0; r < rows_; ++r) {
    std::string s = rowText(r, cols_);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    out.push_back(s);
  }
  return out;
}

std::string Screen::text() const {
  std::string out;
  for (const auto& l : lines()) {
    if (l.empty()) continue;
    out += l + "\n";
  }
  return out;
}

// Ends at col_, so with a pending wrap the character in the last column is not included.
std::string Screen::beforeCursor() const { return rowText(row_, col_); }

}  // namespace tavik::test
