#pragma once
// Windows command lines: a program on Windows gets one string, not an
// argument vector, and splits it itself. These build that string (in UTF-8;
// the caller converts it for the system) so that every argument reaches the
// program unchanged. Pure functions, on every system.

#include <string>
#include <string_view>
#include <vector>

#include "sys/error.hpp"

namespace tavik::sys {

// The argument quoted for a program that splits its command line as the C
// runtime and CommandLineToArgvW do: as it is when it holds no blank, tab or
// quote (and is not empty); otherwise in quotes, with each quote preceded by
// a backslash and the backslashes before a quote (or the closing quote)
// doubled.
std::string quoteProgramArgument(std::string_view arg);

// The whole command line of a program: its path, then its arguments.
std::string programCommandLine(std::string_view program, const std::vector<std::string>& args);

// The argument quoted for a command line that cmd.exe reads first (a batch
// file's arguments, `start`'s URL): in quotes unless it holds only letters,
// digits and # $ * + - . / : ? @ \ _ (so & | < > ^ ( ) and blanks are
// inside quotes, where cmd does not act on them), quotes doubled, each % made
// into %%cd:~,% (an empty substring of the current directory: a percent that
// can never begin a variable's name), and ! left as it is (the command line
// turns delayed expansion off). Kind kGeneric when the argument holds a line
// break or a NUL: cmd ends the command there.
Result<std::string> quoteCmdArgument(std::string_view arg);

// The command line that runs a batch file (.cmd, .bat) through cmd.exe with
// its arguments, each reaching the batch file's %* as quoteProgramArgument
// would have it for a program that the batch file passes them on to:
//   "C:\...\cmd.exe" /d /e:ON /v:OFF /s /c ""C:\...\npm.cmd" "a&b" x"
// Fails for an argument quoteCmdArgument refuses and for a script path that
// holds a quote.
Result<std::string> batchCommandLine(std::string_view cmdExe, std::string_view script,
                                     const std::vector<std::string>& args);

// The command line of cmd.exe itself, given arguments such as
// {"/c", "start", "", url}: each one quoted by quoteCmdArgument.
Result<std::string> cmdCommandLine(std::string_view cmdExe, const std::vector<std::string>& args);

// Whether a program path names a batch file (.cmd or .bat, in any case).
bool isBatchFile(std::string_view path);

}  // namespace tavik::sys
