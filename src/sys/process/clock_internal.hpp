#pragma once
// The clock the runner's and the guard's deadlines are counted on.

#include <cstdint>
#if defined(_WIN32)
#include <chrono>
#else
#include <time.h>
#endif

namespace tavik::sys {

// Milliseconds on the monotonic clock (never set back, not the time of day).
// On POSIX systems a plain clock_gettime, which the guard may call too.
inline int64_t nowMillis() {
#if defined(_WIN32)
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
#else
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
#endif
}

}  // namespace tavik::sys
