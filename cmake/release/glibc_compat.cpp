// What the static libstdc++ and libgcc of g++ 12 expect from a newer glibc
// than the one a release build links against (the oldest it is meant to run
// on). Each is defined here only when that glibc lacks it (see
// cmake/release.cmake), with the meaning glibc gives it.
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include <link.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "glibc_compat.hpp"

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
// kernel; it cannot fail.
uint32_t arc4random(void) {
  uint32_t value = 0;
  while (getentropy(&value, sizeof value) != 0) {
    if (errno != EINTR) std::abort();
  }
  return value;
}
#endif

#ifdef TAVIK_COMPAT_CLOSE_RANGE
int close_range(unsigned int first, unsigned int last, int flags) noexcept {
  return static_cast<int>(syscall(__NR_close_range, first, last, flags));
}
#endif

#ifdef TAVIK_COMPAT_DL_FIND_OBJECT
// glibc 2.35's _dl_find_object, with which libgcc's unwinder finds the
// exception tables of the object holding a code address. The layout is
// glibc's for targets without dlfo_eh_dbase and dlfo_eh_count (x86-64,
// AArch64).
struct dl_find_object {
  unsigned long long dlfo_flags;
  void* dlfo_map_start;
  void* dlfo_map_end;
  struct link_map* dlfo_link_map;
  void* dlfo_eh_frame;
  unsigned long long dlfo_reserved[7];
};

namespace {

struct FindObject {
  uintptr_t pc;
  dl_find_object* result;
  bool found;
};

int visitObject(struct dl_phdr_info* info, size_t /*size*/, void* data) {
  auto* find = static_cast<FindObject*>(data);
  uintptr_t start = UINTPTR_MAX;
  uintptr_t end = 0;
  bool holdsPc = false;
  void* ehFrame = nullptr;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    const uintptr_t low = info->dlpi_addr + segment.p_vaddr;
    if (segment.p_type == PT_LOAD) {
      const uintptr_t high = low + segment.p_memsz;
      if (low < start) start = low;
      if (high > end) end = high;
      if (find->pc >= low && find->pc < high) holdsPc = true;
    } else if (segment.p_type == PT_GNU_EH_FRAME) {
      ehFrame = reinterpret_cast<void*>(low);
    }
  }
  if (!holdsPc) return 0;
  *find->result = dl_find_object{};
  find->result->dlfo_map_start = reinterpret_cast<void*>(start);
  find->result->dlfo_map_end = reinterpret_cast<void*>(end);
  find->result->dlfo_eh_frame = ehFrame;
  find->found = true;
  return 1;
}

}  // namespace

int _dl_find_object(void* pc, dl_find_object* result) {
  FindObject find{reinterpret_cast<uintptr_t>(pc), result, false};
  dl_iterate_phdr(visitObject, &find);
  return find.found ? 0 : -1;
}
#endif
}
