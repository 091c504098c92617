#include "term/terminal.hpp"

#include <algorithm>

#include "sys/host/standard_streams.hpp"
#include "term/width.hpp"
#include "ui/console.hpp"

// Drawing is the same on every system: escape sequences that terminals and
// the Windows console (with its VT processing on) both follow.

namespace tavik::term {

sys::Status checkTerminal() {
  if (ui::jsonOutput()) {
    return sys::fail("--json の実行中は質問できません", sys::ErrorKind::kNotATerminal);
  }
  const bool in = sys::inputIsTerminal();
  const bool out = sys::outputIsTerminal();
  if (in && out) return {};
  const char* which = !in && !out ? "標準入力と標準出力" : (!in ? "標準入力" : "標準出力");
  return sys::fail(std::string("対話形式の質問には端末が必要です（") + which +
                       "が端末ではありません）。端末から実行してください",
                   sys::ErrorKind::kNotATerminal);
}

void Session::draw(const Frame& frame) {
  std::string out = "\x1b[?25l";
  if (cursorLine_ > 0) out += "\x1b[" + std::to_string(cursorLine_) + "A";
  out += "\r\x1b[J";
  // Lines are cut one column short of the width so the terminal never wraps
  // them and the line count stays true.
  int width = std::max(1, size_.cols - 1);
  for (size_t i = 0; i < frame.lines.size(); ++i) {
    if (i > 0) out += "\r\n";
    out += truncateToWidth(frame.lines[i], width);
  }
  drawnLines_ = static_cast<int>(frame.lines.size());
  cursorLine_ = std::max(0, drawnLines_ - 1);
  if (frame.cursorLine >= 0 && frame.cursorLine < drawnLines_) {
    int up = cursorLine_ - frame.cursorLine;
    if (up > 0) out += "\x1b[" + std::to_string(up) + "A";
    out += "\r";
    int col = std::min(frame.cursorCol, width);
    if (col > 0) out += "\x1b[" + std::to_string(col) + "C";
    out += "\x1b[?25h";
    cursorLine_ = frame.cursorLine;
  }
  write(out);
}

void Session::finish(const Frame& frame) {
  Frame last = frame;
  last.cursorLine = -1;
  draw(last);
  write("\r\n\x1b[?25h");
  drawnLines_ = 0;
  cursorLine_ = 0;
}

void Session::erase() {
  std::string out;
  if (cursorLine_ > 0) out += "\x1b[" + std::to_string(cursorLine_) + "A";
  out += "\r\x1b[J\x1b[?25h";
  write(out);
  drawnLines_ = 0;
  cursorLine_ = 0;
}

}  // namespace tavik::term
