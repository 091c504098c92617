#pragma once
// The guard process of sys/process: what a freshly forked copy of the tool
// does to run one program in a process group of its own and to make sure that
// nothing of that group outlives the tool: the guard's side of sys/process
// (the tool's side is process_posix.cpp, what passes between them
// guard_protocol.hpp). Internal to sys/.

#include "sys/process/guard_protocol_internal.hpp"

namespace tavik::sys::guard {

// Everything the guard needs, prepared before the fork: after a fork of a
// program with threads only async-signal-safe calls are allowed, so nothing
// here is allocated or looked up by the guard.
struct Plan {
  const char* path = nullptr;  // the program, already looked up
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* dir = nullptr;  // working directory, or null
  int in = -1;                // descriptors for the program's 0, 1 and 2;
  int out = -1;               // -1 keeps the tool's own
  int err = -1;
  int link = -1;  // the guard's end of its connection to the tool
  int tty = -1;   // terminal whose foreground the group takes, or -1
  int tool = -1;  // the tool's process ID, told of Ctrl+C at the terminal
  // The tool's process group, stopped with the program on Ctrl+Z, or -1 when
  // no job-control shell could continue it (Ctrl+Z then changes nothing).
  int toolGroup = -1;
  int graceMillis = 3000;  // between SIGTERM and SIGKILL
};

// Every signal back to its default action and none blocked, as a program
// expects to start. Async-signal-safe; called just before exec.
void defaultSignals();

// Runs in the forked child; never returns.
[[noreturn]] void run(const Plan& plan);

}  // namespace tavik::sys::guard
