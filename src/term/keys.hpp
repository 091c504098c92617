#pragma once
// Turns the bytes read from a terminal in raw mode into key presses: UTF-8
// characters, control keys, the escape sequences of arrows and editing keys,
// and bracketed paste.

#include <string>
#include <string_view>
#include <vector>

namespace tavik::term {

enum class KeyCode {
  kRune,   // one printable character in `text`
  kPaste,  // pasted text in `text`
  kEnter,
  kTab,
  kShiftTab,
  kBackspace,
  kDelete,
  kLeft,
  kRight,
  kUp,
  kDown,
  kHome,
  kEnd,
  kEscape,
  kCtrlA,
  kCtrlB,
  kCtrlC,
  kCtrlD,
  kCtrlE,
  kCtrlF,
  kCtrlK,
  kCtrlN,
  kCtrlP,
  kCtrlU,
  kCtrlW,
};

struct Key {
  KeyCode code = KeyCode::kRune;
  std::u32string text;
};

struct KeyDecoder {
  // Decodes what can be decoded; an incomplete sequence at the end waits for
  // more bytes.
  std::vector<Key> feed(std::string_view bytes);
  // Called when no more bytes came shortly after an incomplete sequence: a
  // lone escape byte is the Escape key, anything else is dropped.
  std::vector<Key> flush();
  bool hasPending() const { return !pending.empty(); }

  std::string pending;
  bool inPaste = false;
  std::string pasted;
};

}  // namespace tavik::term
