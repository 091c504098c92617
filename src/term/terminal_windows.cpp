// The input side of the terminal on Windows: the console's input in raw mode
// (no line editing, no echo, Ctrl+C as a key), its records read with
// ReadConsoleInputW. Typed text and the escape sequences of virtual-terminal
// input go to the same key decoder as on other systems; a console without
// virtual-terminal input (older consoles) gives arrow and editing keys as
// virtual key codes, which are turned into the sequences a terminal sends.
// A change of the screen buffer's size is a resize. (Output is in
// terminal_output_windows.cpp.)

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <iostream>

#include "sys/host/wide.hpp"
#include "sys/try.hpp"
#include "term/terminal.hpp"

namespace tavik::term {
namespace {

// Only one session is open at a time: the console's modes to put back.
DWORD gSavedInputMode = 0;
bool gRawActive = false;

// Keys read but not yet used: what the user typed ahead after submitting one
// question belongs to the next one.
std::deque<Key>& typeahead() {
  static std::deque<Key> keys;
  return keys;
}

HANDLE input() { return ::GetStdHandle(STD_INPUT_HANDLE); }

// The sequence a terminal sends for a key the console gave without a
// character; empty for keys that send nothing (Shift alone).
const char* sequenceOf(WORD virtualKey) {
  switch (virtualKey) {
    case VK_UP:
      return "\x1b[A";
    case VK_DOWN:
      return "\x1b[B";
    case VK_RIGHT:
      return "\x1b[C";
    case VK_LEFT:
      return "\x1b[D";
    case VK_HOME:
      return "\x1b[H";
    case VK_END:
      return "\x1b[F";
    case VK_DELETE:
      return "\x1b[3~";
    case VK_PRIOR:
      return "\x1b[5~";
    case VK_NEXT:
      return "\x1b[6~";
    default:
      return "";
  }
}

}  // namespace

sys::Result<std::unique_ptr<Session>> Session::open() {
  TAVIK_TRY(checkTerminal());
  DWORD saved = 0;
  if (::GetConsoleMode(input(), &saved) == 0) {
    return sys::fail(sys::makeError("端末の設定を読めません", sys::ErrorKind::kNotATerminal));
  }
  std::cout.flush();
  (void)std::fflush(stdout);
  DWORD raw = saved & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                          ENABLE_MOUSE_INPUT | ENABLE_QUICK_EDIT_MODE);
  raw |= ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS;
  // Virtual-terminal input where the console has it; without it the keys
  // come as virtual key codes.
  if (::SetConsoleMode(input(), raw | ENABLE_VIRTUAL_TERMINAL_INPUT) == 0 &&
      ::SetConsoleMode(input(), raw) == 0) {
    return sys::fail(sys::makeError("端末を入力待ちにできません", sys::ErrorKind::kNotATerminal));
  }
  gSavedInputMode = saved;
  gRawActive = true;
  std::unique_ptr<Session> session(new Session());
  session->querySize();
  session->write("\x1b[?2004h");  // bracketed paste
  return session;
}

Session::~Session() {
  if (gRawActive) {
    write("\x1b[?2004l\x1b[?25h");
    ::SetConsoleMode(input(), gSavedInputMode);
    gRawActive = false;
  }
}

void Session::dropTypeahead() {
  ::FlushConsoleInputBuffer(input());
  typeahead().clear();
  decoder_ = KeyDecoder{};
}

sys::Result<std::optional<Key>> Session::next() {
  auto& queue = typeahead();
  std::wstring units;  // UTF-16 of one batch of records, a surrogate pair kept together
  while (queue.empty()) {
    // An unfinished escape sequence is completed by the next bytes within a
    // moment, or else it was the Escape key itself.
    const DWORD r = ::WaitForSingleObject(input(), decoder_.hasPending() ? 50 : INFINITE);
    if (r == WAIT_TIMEOUT) {
      for (auto& k : decoder_.flush()) queue.push_back(std::move(k));
      continue;
    }
    if (r != WAIT_OBJECT_0) {
      return sys::fail(sys::makeError("端末の入力が閉じられました", sys::ErrorKind::kNotATerminal));
    }
    INPUT_RECORD records[64];
    DWORD count = 0;
    if (::ReadConsoleInputW(input(), records, 64, &count) == 0) {
      return sys::fail(sys::makeError("端末の入力が閉じられました", sys::ErrorKind::kNotATerminal));
    }
    bool resized = false;
    std::string bytes;
    for (DWORD i = 0; i < count; ++i) {
      const INPUT_RECORD& rec = records[i];
      if (rec.EventType == WINDOW_BUFFER_SIZE_EVENT) {
        resized = true;
        continue;
      }
      if (rec.EventType != KEY_EVENT || rec.Event.KeyEvent.bKeyDown == 0) continue;
      const KEY_EVENT_RECORD& key = rec.Event.KeyEvent;
      const wchar_t ch = key.uChar.UnicodeChar;
      for (WORD n = 0; n < std::max<WORD>(1, key.wRepeatCount); ++n) {
        if (ch != 0) {
          units.push_back(ch);
        } else {
          bytes += sys::narrow(units);
          units.clear();
          bytes += sequenceOf(key.wVirtualKeyCode);
        }
      }
    }
    // A high surrogate waits for its pair in the next records.
    const bool openPair = !units.empty() && units.back() >= 0xD800 && units.back() <= 0xDBFF;
    const wchar_t held = openPair ? units.back() : 0;
    if (openPair) units.pop_back();
    bytes += sys::narrow(units);
    units.clear();
    if (openPair) units.push_back(held);
    for (auto& k : decoder_.feed(bytes)) queue.push_back(std::move(k));
    if (resized) {
      // Keys that came with the resize are kept for the next calls.
      querySize();
      return std::optional<Key>{};
    }
  }
  Key key = std::move(queue.front());
  queue.pop_front();
  return std::optional<Key>{std::move(key)};
}

}  // namespace tavik::term
