#pragma once
// The one table of commands and flags: every help text, argument rule and
// handler. The parser, the help texts and the completion scripts read it.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/flags.hpp"
#include "sys/error.hpp"

namespace tavik::app {

enum class FlagType { kBool, kString };

struct FlagSpec {
  std::string name;
  char shorthand = 0;
  FlagType type = FlagType::kBool;
  std::string defaultValue;  // "false" for bools, the text for strings
  std::string help;
  std::vector<std::string> choices;  // offered by completion scripts
  // Where the parser stores the value in the run's Flags (one of the two,
  // by type).
  std::function<std::string&(Flags&)> stringField;
  std::function<bool&(Flags&)> boolField;
  // Valid on every command: help lists it under "Global Flags" below the root.
  bool global = false;
  // Its value is a path to a file with this ending (".zip"): completion
  // offers such files and folders. Empty: no files.
  std::string fileEnding = {};
};

// What completion offers for a command's positional arguments.
enum class ArgumentCompletion {
  kNothing,   // free text or no argument
  kCommands,  // the names of the commands (help)
  kFiles,     // files with the command's `argumentFileEnding`, and folders
};

using Args = std::vector<std::string>;

// Everything one run hands to a command: made fresh by the dispatcher.
struct Invocation {
  std::filesystem::path root;  // the project root; empty for a command that needs none
  Args args;                   // positional arguments, flags removed
  Flags flags;                 // every flag's value, defaults included
};

using Handler = std::function<sys::Status(const Invocation&)>;

struct CommandSpec {
  std::string use;  // usage line; its first word is the name
  std::string shortHelp;
  std::string longHelp;
  int maxArgs = -1;  // -1: any number
  ArgumentCompletion argumentCompletion = ArgumentCompletion::kNothing;
  std::string argumentFileEnding;  // with kFiles
  std::vector<FlagSpec> flags;
  Handler handler;  // empty: shows its help
  std::vector<CommandSpec> children;
  bool skipsStalenessCheck = false;
  // True for a command whose standard output a program reads (a completion
  // script): the staleness warning goes to standard error instead.
  bool printsScript = false;
  // False for a command the "Did you mean this?" list never offers (help).
  bool suggested = true;
  // False for commands that never look at the project (completion scripts):
  // they run even where the working directory cannot be read.
  bool needsRoot = true;
  // False for `init`, which makes a project where it is run: the others work
  // on the nearest folder upwards that holds a project, as git and npm do.
  bool findsProjectUpward = true;
  // How to run the command with no question asked, shown when a question
  // finds no terminal (CI, a pipe); empty when there is no such way.
  std::string withoutTerminal;

  [[nodiscard]] std::string name() const;
};

// The root command with every sub-command, built on first use.
const CommandSpec& rootCommand();
// The persistent flags of the root (valid on every command, marked global).
const std::vector<FlagSpec>& persistentFlags();

// The command at a path of names from the root ({} is the root), or null.
const CommandSpec* findCommand(const std::vector<std::string>& path);

}  // namespace tavik::app
