#pragma once
// Internal to sys/: the step each system takes to let go of what a FileLock
// or a Child owns. The moves and destructors, alike on every system, are in
// file_lock.cpp and process.cpp; these steps are defined in the system's own
// file (file_lock_posix.cpp, process_windows.cpp, ...).

#include "sys/file_lock.hpp"
#include "sys/process.hpp"

namespace tavik::sys {

// Removes the lock file and releases the lock, if it is held; it is not held
// afterwards.
void releaseLock(FileLock& lock);

// Frees the system's handles of a child that has been waited for (or never
// started).
void deleteChildState(ChildState* state) noexcept;

}  // namespace tavik::sys
