// What libstdc++.a of the compiler expects from a newer glibc than the one a
// release build links against (the oldest it is meant to run on). Defined
// here only when that glibc lacks them (cmake/release.cmake checks).
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include <unistd.h>

extern "C" {

#ifdef TAVIK_COMPAT_SINGLE_THREADED
// glibc 2.32 sets this while the process has one thread, so that libstdc++
// may skip atomic operations. Never set here: libstdc++ always uses them,
// which is correct in every case.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): the C library's interface
char __libc_single_threaded = 0;
#endif

#ifdef TAVIK_COMPAT_ARC4RANDOM
// glibc 2.36's arc4random (std::random_device): random bytes from the
// kernel, which never fails but may be interrupted.
uint32_t arc4random(void) {
  uint32_t value = 0;
  while (getentropy(&value, sizeof value) != 0) {
    if (errno != EINTR) std::abort();
  }
  return value;
}
#endif
}
