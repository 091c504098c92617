#pragma once
// Runs external programs: looked up on PATH, argument vectors (never a shell
// string), a working directory, added environment variables, standard input
// from the null device, output captured or passed through.

#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "sys/error.hpp"

namespace tavik::sys {

enum class Output {
  Capture,     // stdout and stderr each captured whole
  Combined,    // stdout and stderr captured together into `out`
  PassThrough, // the tool's own streams
  Discard,     // the null device
};

struct Command {
  std::string program;             // a name looked up on PATH, or a path with a '/'
  std::vector<std::string> args;   // without the program name
  std::string dir;                 // working directory; empty for the current one
  std::vector<std::pair<std::string, std::string>> env;  // added to the tool's environment
  Output output = Output::Capture;
  bool inheritStdin = false;       // false: standard input is the null device
};

struct Finished {
  int exitStatus = 0;  // 0..255, or 128+signal when killed
  std::string out;     // captured standard output (or both streams with Combined)
  std::string err;     // captured standard error
};

// The full path of a program found on PATH (a name containing '/' is returned
// as it is when it can be executed). Kind NotFound when there is none.
Result<std::string> lookPath(const std::string& program);

// Starts the program, waits for it, and returns its output. A start failure
// is an error (for example `exec: "npx": executable file not found in $PATH`);
// a non-zero exit is an error "exit status N" carrying the output in
// `failedOutput`.
struct RunFailure {
  Error error;
  Finished output;
};
tl::expected<Finished, RunFailure> run(const Command& cmd);

// A started child that can be waited for or killed from another thread.
struct Child {
  pid_t pid = -1;
};
Result<Child> start(const Command& cmd);  // output must be PassThrough or Discard
// Waits for the child; an error "exit status N" or "signal: killed" when it
// did not end with status 0.
Status wait(Child& child);
// Sends SIGKILL (or `sig`) to the child; harmless when it has ended.
void kill(const Child& child, int sig = 9);

}  // namespace tavik::sys
