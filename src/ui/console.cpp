#include "ui/console.hpp"

#include <atomic>
#include <cstdio>
#include <string>

#include "ui/styles.hpp"

namespace tavik::ui {
namespace {
std::atomic<bool> gQuiet{false};

void line(const Style& style, std::string_view symbol, std::string_view message) {
  std::string s = render(style, symbol);
  s += ' ';
  s += message;
  s += '\n';
  print(s);
}
}  // namespace

void setQuiet(bool q) { gQuiet = q; }
bool quiet() { return gQuiet; }

void print(std::string_view text) {
  // A console that cannot be written to leaves nowhere to report it.
  (void)std::fwrite(text.data(), 1, text.size(), stdout);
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
