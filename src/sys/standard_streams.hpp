#pragma once
// What the tool's standard streams are connected to, and the tool's
// command-line arguments as the system passed them.

#include <string>
#include <vector>

namespace tavik::sys {

// True when standard output is a terminal.
bool outputIsTerminal();

// Makes a console on standard output and standard error take the tool's
// UTF-8 text and its escape sequences for colours and cursor movement (the
// Windows console needs telling; terminals elsewhere do so already).
void prepareStandardStreams();

// The command-line arguments after the program's name, as UTF-8 text.
std::vector<std::string> commandArguments(int argc, char** argv);

}  // namespace tavik::sys
