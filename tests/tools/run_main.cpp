// Test-only program: runs one program through sys/process the way the tool's
// commands do, so that process groups, signals and the terminal can be tested
// from outside.
//
//   run_tool [--foreground] [--interrupt-scope] -- program [arguments...]
//
// Default: run() with both streams captured, then prints "OUT: <stdout>" and
// "RESULT: ok" or "RESULT: <error>". With --foreground: start() with the
// terminal's foreground given to the child, wait() inside an InterruptScope,
// then "RESULT: ...", "TOOL SIGNAL: <signal the tool got, or 0>",
// "FOREGROUND: yes|no" (whether the tool has the terminal back), and it reads
// one line from the terminal and prints it as "LINE: <text>".
// With --interrupt-scope the run happens inside an InterruptScope of the
// tool, which then prints "AFTER" before the scope ends.

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "sys/process/interrupt.hpp"
#include "sys/process/process.hpp"

using namespace tavik;

namespace {

int runIt(bool foreground, const sys::Command& cmd) {
  if (!foreground) {
    auto r = sys::run(cmd);
    if (r) {
      std::printf("OUT: %s\nRESULT: ok\n", r->out.c_str());
    } else {
      std::printf("OUT: %s\nRESULT: %s\n", r.error().output.out.c_str(), r.error().error.text().c_str());
    }
    std::fflush(stdout);
    return r ? 0 : 1;
  }
  sys::Command c = cmd;
  c.output = sys::Output::kPassThrough;
  c.terminal = sys::TerminalMode::kForeground;
  // The tool handles an interrupting signal itself here.
  sys::InterruptScope interruptScope;
  auto child = sys::start(c);
  if (!child) {
    std::printf("RESULT: %s\n", child.error().text().c_str());
    return 1;
  }
  auto st = sys::wait(*child);
  std::printf("RESULT: %s\n", st ? "ok" : st.error().text().c_str());
  std::printf("TOOL SIGNAL: %d\n", sys::takeInterrupt());
  std::printf("FOREGROUND: %s\n", ::tcgetpgrp(STDIN_FILENO) == ::getpgrp() ? "yes" : "no");
  std::fflush(stdout);
  std::string line;
  std::getline(std::cin, line);
  std::printf("LINE: %s\n", line.c_str());
  std::fflush(stdout);
  return st ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  bool foreground = false;
  bool scope = false;
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--foreground") {
      foreground = true;
    } else if (a == "--interrupt-scope") {
      scope = true;
    } else if (a == "--") {
      ++i;
      break;
    }
  }
  if (i >= argc) {
    std::fprintf(stderr, "usage: run_tool [--foreground] [--interrupt-scope] -- program [arguments...]\n");
    return 2;
  }
  sys::Command cmd;
  cmd.program = argv[i];
  for (int j = i + 1; j < argc; ++j) cmd.args.emplace_back(argv[j]);
  if (!scope) return runIt(foreground, cmd);
  int code = 0;
  {
    sys::InterruptScope interruptScope;
    code = runIt(foreground, cmd);
    std::printf("AFTER\n");
    std::fflush(stdout);
  }
  return code;
}
