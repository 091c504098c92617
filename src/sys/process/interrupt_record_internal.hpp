#pragma once
// Internal to sys/process: the record of an interruption and the files to
// remove when the tool ends by it, alike on every system (interrupt.cpp);
// each system's handler (interrupt_posix.cpp, interrupt_windows.cpp) writes
// the record and ends the tool in its own way.

namespace tavik::sys {

// Records the interruption unless one is recorded already; true when this
// one is the record. Safe in a signal handler.
bool recordInterrupt(int sig);
// Returns the recorded interruption (0 for none) and clears the record.
int clearInterrupt();
// Removes every file registered with addRemovalOnEnd, ignoring failures.
void removeFilesRegisteredForEnd();

}  // namespace tavik::sys
