// The output side of the terminal on Windows: whether the standard streams
// are a console, its width, and writing a form's drawing to it. (Raw mode and
// reading keys are in terminal_windows.cpp.)
#include "term/terminal.hpp"

#include <windows.h>

#include "ui/console.hpp"

namespace tavik::term {
namespace {

bool isConsole(DWORD which) {
  DWORD mode = 0;
  const HANDLE handle = ::GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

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

sys::Status checkTerminal() {
  if (ui::jsonOutput()) {
    return sys::fail("--json の実行中は質問できません", sys::ErrorKind::kNotATerminal);
  }
  const bool in = isConsole(STD_INPUT_HANDLE);
  const bool out = isConsole(STD_OUTPUT_HANDLE);
  if (in && out) return {};
  const char* which = !in && !out ? "標準入力と標準出力" : (!in ? "標準入力" : "標準出力");
  return sys::fail(std::string("対話形式の質問には端末が必要です（") + which +
                       "が端末ではありません）。端末から実行してください",
                   sys::ErrorKind::kNotATerminal);
}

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
