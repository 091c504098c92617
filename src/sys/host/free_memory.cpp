/*
 * Calls malloc_trim(0) under glibc only; elsewhere the function body is empty.
 */
#include "sys/host/free_memory.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tavik::sys {

void releaseFreeMemory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

}  // namespace tavik::sys
