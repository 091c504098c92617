#pragma once
// The terminal while a form runs: raw mode on standard input, drawing below
// the cursor on standard output, keys and resizes as they come. The original
// mode is restored when the session ends, and also when the process is killed
// by a termination, hang-up or crash signal while the session is open.

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "sys/error.hpp"
#include "term/keys.hpp"

namespace tavik::term {

struct Size {
  int rows = 24;
  int cols = 80;
};

// What a form shows: its lines, and where the cursor stands (no cursor when
// cursorLine is negative).
struct Frame {
  std::vector<std::string> lines;
  int cursorLine = -1;
  int cursorCol = 0;
};

// Fails with ErrorKind::kNotATerminal unless standard input and standard output
// are both terminals.
sys::Status checkTerminal();

// The width in columns of standard output when it is a terminal that knows
// its size; 0 otherwise.
int outputColumns();

class Session {
 public:
  // Enters raw mode; fails when there is no terminal.
  static sys::Result<std::unique_ptr<Session>> open();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Size size() const { return size_; }
  // Waits for the next key. An empty result means the terminal was resized
  // (size() then holds the new size).
  sys::Result<std::optional<Key>> next();
  // Redraws the form in place of the previous drawing.
  void draw(const Frame& frame);
  // Draws the final form, leaves the cursor on the line below it.
  void finish(const Frame& frame);
  // Erases the form.
  void erase();
  // Drops keys typed ahead (after an abort).
  void dropTypeahead();

 private:
  Session() = default;
  void write(const std::string& bytes);
  void querySize();

  Size size_;
  KeyDecoder decoder_;
  int drawnLines_ = 0;
  int cursorLine_ = 0;  // line of the drawing the terminal cursor is on
  bool closed_ = false;
};

}  // namespace tavik::term
