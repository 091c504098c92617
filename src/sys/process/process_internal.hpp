#pragma once
// Internal to sys/process: what the runner does alike on every system
// (process.cpp) and each system's own runner (process_posix.cpp,
// process_windows.cpp) share.

#include <string_view>

#include "sys/error.hpp"
#include "sys/process/process.hpp"

namespace tavik::sys {

// Frees the system's handles of a child that has been waited for (or never
// started). Defined by each system; Child's destructor calls it.
void deleteChildState(ChildState* state) noexcept;

// How a program that failed ended, as run(), wait() and finish() say it on
// every system: "exit status N", or "signal: NAME" ("signal: killed" for a
// program ended by force).
Error exitStatusError(long long code);
Error signalError(std::string_view name);

}  // namespace tavik::sys
