#pragma once
// A small terminal emulator for checking what a program drew: it applies
// printable text (wide characters take two cells), carriage return, line
// feed, cursor movement (CUU/CUD/CUF/CUB/CHA/CUP) and erasing (ED/EL), and
// ignores colours and modes. Character widths come from the C library's
// wcwidth under a UTF-8 locale, independent of the program's own table.

#include <string>
#include <string_view>
#include <vector>

namespace tavik::test {

class Screen {
 public:
  Screen(int rows, int cols);
  void feed(std::string_view bytes);
  // A terminal that does not re-wrap its lines on resize (xterm).
  void resize(int rows, int cols);

  // The rows as text, trailing blanks removed.
  std::vector<std::string> lines() const;
  // Non-empty rows joined with line breaks.
  std::string text() const;
  int cursorRow() const { return row_; }
  int cursorCol() const { return col_; }
  // The columns of the row before the cursor (the text left of the cursor).
  std::string beforeCursor() const;

 private:
  struct Cell {
    std::string ch = " ";
    bool continuation = false;  // right half of a wide character
  };
  void put(char32_t c);
  void lineFeed();
  void csi(std::string_view params, char final);
  std::string rowText(int r, int toCol) const;

  int rows_;
  int cols_;
  std::vector<std::vector<Cell>> cells_;
  int row_ = 0;
  int col_ = 0;
  bool wrapPending_ = false;
  std::string utf8_;  // incomplete UTF-8 sequence
  std::string escape_;
};

}  // namespace tavik::test
