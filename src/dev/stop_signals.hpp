#pragma once
// The dev command's signal task: the first interrupt (SIGINT) or termination
// (SIGTERM) signal is taken from its default treatment and handed to a
// callback on a thread of its own; from then on both signals get their
// default treatment again, so a second Ctrl+C ends the tool at once.

#include <atomic>
#include <functional>
#include <thread>

#include <signal.h>

#include "sys/error.hpp"

namespace tavik::dev {

struct StopSignals {
  StopSignals() = default;
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  int signalFd = -1;
  int wakeFd = -1;  // eventfd that ends the task without a signal
  sigset_t set{};
  bool blocked = false;
  std::thread task;
  // Set by the task before it calls the callback.
  std::atomic<bool> requested{false};
};

// Blocks SIGINT and SIGTERM in the calling thread (and so in every thread it
// starts afterwards) and opens the channel they arrive on. Call it before
// starting any thread that must not see them, and before starting the child
// that Ctrl+C should stop.
sys::Status catchStopSignals(StopSignals& signals);

// Starts the task: it waits for the first signal, gives both signals their
// default treatment back, sets `requested`, then calls `onStop`.
void startSignalTask(StopSignals& signals, std::function<void()> onStop);

// Ends the task, joins it and unblocks the signals in the calling thread, so
// that from now on they get their default treatment. Returns whether a stop
// was requested, counting also a signal that arrived but was not handed to
// the task yet (Ctrl+C reaches the tool and the dev server at the same time,
// so the server may be seen ending before the task has read the signal).
bool releaseStopSignals(StopSignals& signals);

}  // namespace tavik::dev
