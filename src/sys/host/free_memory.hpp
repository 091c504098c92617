#pragma once
// Handing freed memory back to the system.

namespace tavik::sys {

// Returns the pages of freed heap memory to the system where the C library
// can (glibc's malloc_trim); elsewhere it does nothing.
void releaseFreeMemory();

}  // namespace tavik::sys
