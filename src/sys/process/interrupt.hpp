#pragma once
// Interruption of the tool by SIGINT, SIGTERM or SIGHUP while it has work in
// progress that must be undone (temporary files, a folder moved aside) or
// children that must not outlive it.
//
// While at least one InterruptScope exists, these three signals no longer end
// the tool at once. The first one is recorded; each one is passed on to the
// process group of every running child (sys/process); work in progress sees
// the record through interrupted()/checkInterrupted() and unwinds, removing
// what it had started. When the outermost scope ends and a signal was
// recorded, the tool ends by that very signal (standard output flushed
// first), so whoever started it sees the usual "killed by SIGTERM" status.
// Outside every scope the signals keep their previous handling (by default
// they end the process).
//
// Signal handling is process-wide by nature: the record, the wake-up pipe and
// the list of child groups are the only process-global state of the tool.

#include <filesystem>

#include "sys/error.hpp"
#include "sys/process/wait_handle.hpp"

namespace tavik::sys {

struct InterruptScope {
  InterruptScope();
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;
};

// The signal recorded since the last takeInterrupt(), or 0.
int interrupted();
// Fails with "中断されました (シグナル N)" once a signal was recorded; long work
// calls it between its steps.
Status checkInterrupted();
// Becomes ready once a signal is recorded and stays so until
// takeInterrupt(); for a wait beside other handles. kNoWaitHandle before the
// first scope was entered.
WaitHandle interruptWaitHandle();
// Returns the recorded signal and clears the record, so that the outermost
// scope ends normally: for a caller that handles the interruption itself
// (for example a server that stops on Ctrl+C and then goes on).
int takeInterrupt();

// Files removed when the tool ends by a recorded signal, for files that an
// object normally removes when it goes (a lock file): ending by the signal
// runs no destructor. addRemovalOnEnd returns a handle for dropRemovalOnEnd.
int addRemovalOnEnd(const std::filesystem::path& path);
void dropRemovalOnEnd(int handle);

// Ignores SIGXFSZ for the life of the tool: a file-size limit (ulimit -f)
// then fails the write that would pass it with EFBIG, which the tool reports
// and unwinds from (a build puts the old dist/ back), instead of ending the
// tool without a word. The programs the tool starts get the default
// disposition back (sys/process).
void ignoreFileSizeSignal();

}  // namespace tavik::sys
