#pragma once
// Help and usage texts of a command, in the layout users know from Go
// command-line tools.

#include <string>

#include "app/parser.hpp"

namespace tavik::app {

// "tavik build": the names from the root to the command.
std::string commandPath(const CommandChain& chain);
// Usage text: Usage, Available Commands, Flags, Global Flags, closing line.
std::string usageText(const CommandChain& chain);
// Long help (or short help), an empty line, then the usage text.
std::string helpText(const CommandChain& chain);
// The flag lines of a flag set: sorted by long name, aligned.
std::string flagUsages(std::vector<FlagSpec> flags);

// `tavik help [command...]`: prints the command's help, or the unknown-topic
// text and the root's usage; never fails.
sys::Status runHelp(const Args& args);

}  // namespace tavik::app
