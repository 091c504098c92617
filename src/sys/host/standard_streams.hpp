#pragma once
// What the tool's standard streams are connected to, and the tool's
// command-line arguments as the system passed them.

#include <string>
#include <vector>

namespace tavik::sys {

// True when standard output is a terminal.
bool outputIsTerminal();
// True when standard input is a terminal.
bool inputIsTerminal();

// Makes a console on standard output and standard error take the tool's
// UTF-8 text and its escape sequences for colours and cursor movement (the
// Windows console needs telling; terminals elsewhere do so already).
// The console is shared with the shell that started the tool: its modes and
// output code page as they were are noted first, and put back by
// restoreStandardStreams, or, when the tool is ended by a console control
// event (Ctrl+C, Ctrl+Break, the window closed), on that way out.
void prepareStandardStreams();

// Writes out what the standard streams hold, then puts the console's input
// and output modes and its output code page back as prepareStandardStreams
// found them (the questions' raw mode included); after it the tool writes
// nothing more. Safe to call more than once.
void restoreStandardStreams();

// The same without writing anything out, for a control handler's thread:
// another thread may hold a stream while its write waits on the console
// (output paused by a selection in the window).
void restoreConsoleModes();

// The command-line arguments after the program's name, as UTF-8 text.
std::vector<std::string> commandArguments(int argc, char** argv);

}  // namespace tavik::sys
