// Declarations of glibc functions newer than the glibc a release build links
// against, defined in glibc_compat.cpp; included ahead of every source file
// of such a build (see cmake/release.cmake).
#pragma once

extern "C" {
#ifdef TAVIK_COMPAT_CLOSE_RANGE
// glibc 2.34's wrapper of the close_range system call (Linux 5.9); fails
// with ENOSYS on older kernels.
int close_range(unsigned int first, unsigned int last, int flags) noexcept;
#endif
}
