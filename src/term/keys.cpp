/*
 * Decodes raw terminal bytes into Key values step by step: feed appends to pending, consumes every
 * complete character or sequence, and leaves an incomplete tail in pending for the next call. A
 * paste start marker switches to a mode that collects bytes into pasted until the end marker
 * arrives. flush, called after a quiet moment, settles whatever is left.
 */
#include "term/keys.hpp"

#include "formats/utf8.hpp"

namespace tavik::term {
namespace {

// Bracketed paste markers the terminal sends around pasted text; the bytes between them are not
// decoded as keys.
constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";

// params are the bytes between the introducer and the final byte: for "\x1b[3~" they are "3" and
// final is '~'. False means the sequence is consumed but yields no key.
bool csiKey(std::string_view params, char final, KeyCode& code) {
  switch (final) {
    case 'A':
      code = KeyCode::kUp;
      return true;
    case 'B':
      code = KeyCode::kDown;
      return true;
    case 'C':
      code = KeyCode::kRight;
      return true;
    case 'D':
      code = KeyCode::kLeft;
      return true;
    case 'H':
      code = KeyCode::kHome;
      return true;
    case 'F':
      code = KeyCode::kEnd;
      return true;
    case 'Z':
      code = KeyCode::kShiftTab;
      return true;
    case '~':
      if (params == "1" || params == "7") {
        code = KeyCode::kHome;
        return true;
      }
      if (params == "4" || params == "8") {
        code = KeyCode::kEnd;
        return true;
      }
      if (params == "3") {
        code = KeyCode::kDelete;
        return true;
      }
      return false;
    default:
      return false;
  }
}

// Only the bytes listed here become keys; the caller skips any other control byte.
bool controlKey(unsigned char b, KeyCode& code) {
  switch (b) {
    case '\r':
    case '\n':
      code = KeyCode::kEnter;
      return true;
    case '\t':
      code = KeyCode::kTab;
      return true;
    case 0x7f:
    case 0x08:
      code = KeyCode::kBackspace;
      return true;
    case 0x01:
      code = KeyCode::kCtrlA;
      return true;
    case 0x02:
      code = KeyCode::kCtrlB;
      return true;
    case 0x03:
      code = KeyCode::kCtrlC;
      return true;
    case 0x04:
      code = KeyCode::kCtrlD;
      return true;
    case 0x05:
      code = KeyCode::kCtrlE;
      return true;
    case 0x06:
      code = KeyCode::kCtrlF;
      return true;
    case 0x0b:
      code = KeyCode::kCtrlK;
      return true;
    case 0x0e:
      code = KeyCode::kCtrlN;
      return true;
    case 0x10:
      code = KeyCode::kCtrlP;
      return true;
    case 0x15:
      code = KeyCode::kCtrlU;
      return true;
    case 0x17:
      code = KeyCode::kCtrlW;
      return true;
    default:
      return false;
  }
}

}  // namespace

std::vector<Key> KeyDecoder::feed(std::string_view bytes) {
  pending.append(bytes);
  std::vector<Key> keys;
  size_t i = 0;
  const std::string& s = pending;
  while (i < s.size()) {
    if (inPaste) {
      auto end = s.find(kPasteEnd, i);
      if (end == std::string::npos) {
        // Keep a possible partial end marker for the next read.
        size_t keep = std::min(s.size() - i, kPasteEnd.size() - 1);
        pasted.append(s, i, s.size() - i - keep);
        i = s.size() - keep;
        break;
      }
      pasted.append(s, i, end - i);
      keys.push_back(Key{KeyCode::kPaste, formats::utf8::decode(pasted)});
      pasted.clear();
      inPaste = false;
      i = end + kPasteEnd.size();
      continue;
    }
    auto b = static_cast<unsigned char>(s[i]);
    if (b == 0x1b) {
      // flush turns it into kEscape if nothing follows.
      if (i + 1 >= s.size()) break;  // lone escape so far: wait
      char k = s[i + 1];
      if (k == '[' || k == 'O') {
        size_t j = i + 2;
        // Parameter and intermediate bytes run until a final byte in 0x40..0x7e.
        while (j < s.size() &&
               !(static_cast<unsigned char>(s[j]) >= 0x40 && static_cast<unsigned char>(s[j]) <= 0x7e))
          ++j;
        if (j >= s.size()) break;  // incomplete sequence
        std::string_view params(s.data() + i + 2, j - i - 2);
        std::string_view whole(s.data() + i, j + 1 - i);
        i = j + 1;
        if (whole == kPasteStart) {
          inPaste = true;
          continue;
        }
        KeyCode code{};
        if (csiKey(params, s[j], code)) keys.push_back(Key{code, {}});
        continue;
      }
      if (k == '\x1b') {  // escape pressed twice
        keys.push_back(Key{KeyCode::kEscape, {}});
        // Only the first escape is consumed; the second starts the next sequence.
        i += 1;
        continue;
      }
      // Alt plus a key: ignored, the key itself is skipped too.
      i += 1 + formats::utf8::sequenceLength(static_cast<unsigned char>(k));
      continue;
    }
    if (b < 0x20 || b == 0x7f) {
      KeyCode code{};
      if (controlKey(b, code)) keys.push_back(Key{code, {}});
      ++i;
      continue;
    }
    size_t len = formats::utf8::sequenceLength(b);
    // Nothing of it is consumed, so it is decoded whole once the rest arrives.
    if (i + len > s.size()) break;  // the rest of the character comes later
    std::u32string text = formats::utf8::decode(std::string_view(s.data() + i, len));
    if (!text.empty() && !(text[0] >= 0x80 && text[0] < 0xA0)) {  // C1 controls are dropped
      keys.push_back(Key{KeyCode::kRune, text});
    }
    i += len;
  }
  // Consumed bytes leave; what remains is an incomplete tail.
  pending.erase(0, i);
  return keys;
}

std::vector<Key> KeyDecoder::flush() {
  std::vector<Key> keys;
  if (inPaste) {
    // The end marker never came: treat what arrived as pasted.
    pasted += pending;
    keys.push_back(Key{KeyCode::kPaste, formats::utf8::decode(pasted)});
    pasted.clear();
    inPaste = false;
  } else if (pending == "\x1b") {
    keys.push_back(Key{KeyCode::kEscape, {}});
  }
  pending.clear();
  return keys;
}

}  // namespace tavik::term
