#pragma once
// Internal to sys/files: the step each system takes to let go of what a
// FileLock or an UnnamedFile owns. The moves and destructors, alike on every
// system, are in file_lock.cpp and unnamed_file.cpp; these steps are defined
// in the system's own file (file_lock_posix.cpp, unnamed_file_windows.cpp,
// ...).

#include "sys/files/file_lock.hpp"
#include "sys/files/unnamed_file.hpp"

namespace tavik::sys {

// Removes the lock file and releases the lock, if it is held; it is not held
// afterwards.
void releaseLock(FileLock& lock);

// Closes the file and removes its stand-in name, if any; the file is empty
// (no descriptor, no name) afterwards.
void discardUnnamedFile(UnnamedFile& file);

}  // namespace tavik::sys
