/*
 * Console output helpers. print sends text to standard output, or to standard error while JSON
 * output is on, whereas printDocument always writes standard output. The message helpers put a
 * styled symbol before the message: success, info and title stay silent under the quiet switch,
 * while error and warn do not check it. escapeControls rewrites outside text before it is shown.
 */
#include "ui/console.hpp"

#include <atomic>
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "formats/utf8.hpp"
#include "ui/styles.hpp"

namespace tavik::ui {
namespace {
// Atomic, so setting and reading the switches from different threads is well defined.
std::atomic<bool> gQuiet{false};
std::atomic<bool> gJsonOutput{false};

void line(const Style& style, std::string_view symbol, std::string_view message) {
  std::string s = render(style, symbol);
  s += ' ';
  s += message;
  s += '\n';
  print(s);
}

// Characters that move the cursor, change the terminal's state or reorder
// what follows them.
bool isControl(char32_t c) {
  // Besides C0, DEL and C1, this covers U+2028 and U+2029, the LRM and RLM marks, the embedding
  // and override controls U+202A to U+202E, the isolates U+2066 to U+2069, and the Arabic letter
  // mark U+061C.
  return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029 || (c >= 0x200e && c <= 0x200f) ||
         (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) || c == 0x061c;
}
}  // namespace

std::string escapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto d = formats::utf8::decodeAt(text, at);
    // The first byte of an ill-formed sequence is shown as \x and two hex digits, and the walk
    // goes on by the decoder's length.
    if (!d.valid) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[at]));
    } else if (isControl(d.codePoint)) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(d.codePoint));
    } else {
      out.append(text.substr(at, d.length));
    }
    at += d.length;
  }
  return out;
}

void setQuiet(bool q) { gQuiet = q; }
bool quiet() { return gQuiet; }

void setJsonOutput(bool json) { gJsonOutput = json; }
bool jsonOutput() { return gJsonOutput; }

void print(std::string_view text) {
  // Chosen on each call, so switching JSON output takes effect at once.
  std::FILE* stream = jsonOutput() ? stderr : stdout;
  // A console that cannot be written to leaves nowhere to report it.
  (void)std::fwrite(text.data(), 1, text.size(), stream);
  (void)std::fflush(stream);
}

void printDocument(std::string_view text) {
  std::string s(text);
  s += '\n';
  (void)std::fwrite(s.data(), 1, s.size(), stdout);
  (void)std::fflush(stdout);
}

void println(std::string_view text) {
  std::string s(text);
  s += '\n';
  print(s);
}

void success(std::string_view message) {
  if (!quiet()) line(kSuccessStyle, "✓", message);
}
void error(std::string_view message) { line(kErrorStyle, "✗", message); }
void warn(std::string_view message) { line(kWarningStyle, "⚠", message); }
void info(std::string_view message) {
  if (!quiet()) line(kInfoStyle, "→", message);
}
void title(std::string_view heading) {
  if (!quiet()) println(render(kTitleStyle, heading));
}

}  // namespace tavik::ui
