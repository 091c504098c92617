#pragma once
// One-line console messages with a coloured symbol, headings, and the quiet
// switch. Everything goes to standard output; write errors are ignored.

#include <string>
#include <string_view>

namespace tavik::ui {

// The process-wide quiet switch, set once by --quiet before any handler runs.
void setQuiet(bool quiet);
bool quiet();
// While a command writes its JSON document (--json), every other text goes to
// standard error and no question is asked.
void setJsonOutput(bool json);
bool jsonOutput();
// The document on standard output, with a final line break.
void printDocument(std::string_view text);

void success(std::string_view message);  // "✓ message"; silent when quiet
void error(std::string_view message);    // "✗ message"
void warn(std::string_view message);     // "⚠ message"
void info(std::string_view message);     // "→ message"; silent when quiet
void title(std::string_view heading);    // bold heading; silent when quiet
void banner();                           // start-up art; silent when quiet

// A text from outside the tool (a file, a program's output) made safe to show
// on a terminal: control characters (C0, DEL, C1), the line and paragraph
// separators and the bidirectional controls become \u followed by four hex
// digits, and a byte that is no well-formed UTF-8 becomes \x and two hex
// digits; every other character, Japanese included, stays.
std::string escapeControls(std::string_view text);

// Writes text to standard output as it stands and flushes.
void print(std::string_view text);
// Same, followed by a line break.
void println(std::string_view text = "");

}  // namespace tavik::ui
