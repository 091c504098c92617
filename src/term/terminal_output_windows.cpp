// The output side of the terminal on Windows: whether the standard streams
// are a console, its width, and writing a form's drawing to it. (Raw mode and
// reading keys are in terminal_windows.cpp.)
#include "term/terminal.hpp"

#include <windows.h>

namespace tavik::term {
namespace {

// The visible window of the console's screen buffer, or none.
bool consoleWindow(Size& size) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info) == 0) return false;
  const int cols = info.srWindow.Right - info.srWindow.Left + 1;
  const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  if (cols <= 0) return false;
  size.cols = cols;
  size.rows = rows > 0 ? rows : 24;
  return true;
}

}  // namespace

int outputColumns() {
  Size size;
  return consoleWindow(size) ? size.cols : 0;
}

void Session::querySize() { consoleWindow(size_); }

void Session::write(const std::string& bytes) {
  // WriteFile passes the UTF-8 bytes and escape sequences to the console as
  // they are (its output code page is UTF-8, sys::prepareStandardStreams).
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  size_t off = 0;
  while (off < bytes.size()) {
    DWORD n = 0;
    if (::WriteFile(out, bytes.data() + off, static_cast<DWORD>(bytes.size() - off), &n, nullptr) == 0 ||
        n == 0) {
      return;  // the console is gone; nothing sensible to do
    }
    off += n;
  }
}

}  // namespace tavik::term
