#pragma once
// GNU-style command-line parsing over the command table: selecting the
// command, then its flags (long and short forms, flags anywhere, "--").

#include <string>
#include <vector>

#include "app/command_table.hpp"

namespace tavik::app {

// Root first, the selected command last.
using CommandChain = std::vector<const CommandSpec*>;

struct Selection {
  CommandChain chain;
  Args rest;  // the arguments with the command words removed
};

// Selects the command named by the leading words. Fails with the
// unknown-command message (and suggestions) when the root is selected and a
// positional word remains.
sys::Result<Selection> selectCommand(const Args& args);

// Every flag valid on the selected command: its own, the root's persistent
// ones, and --help (help text names the command).
std::vector<FlagSpec> flagSetFor(const CommandChain& chain);

struct ParsedFlags {
  Args positional;
  Flags flags;  // defaults where a flag was not given
};

// Parses the flags of one run into a fresh Flags value and returns it with
// the positional arguments.
sys::Result<ParsedFlags> parseFlags(const CommandChain& chain, const Args& rest);

// Command names similar to `typed`: within edit distance 2 or starting with
// it, letter case ignored.
std::vector<std::string> suggestionsFor(const CommandSpec& parent, const std::string& typed);

// A text in double quotes with backslash escapes, as the parser's messages
// show values.
std::string quoteText(const std::string& s);

// Levenshtein distance of the lower-cased texts.
size_t editDistance(const std::string& a, const std::string& b);

}  // namespace tavik::app
