#pragma once
// What passes between the tool and a guard process of sys/process over
// their connection (a stream socket pair). The tool writes nothing; shutting
// down its writing end asks the guard to end the program's group, and its
// end closing (the tool died) ends the group as well. The guard writes one
// Report, then closes its end when the group is empty. Internal to sys/.

#include <cstdint>

namespace tavik::sys::guard {

// What the guard tells the tool over the connection, once.
struct Report {
  int32_t kind = 0;   // kStartFailed or kEnded
  int32_t stage = 0;  // for kStartFailed: kChdir or kExec
  int32_t value = 0;  // errno, or the program's wait status
};
inline constexpr int32_t kStartFailed = 1;
inline constexpr int32_t kEnded = 2;
inline constexpr int32_t kChdir = 0;
inline constexpr int32_t kExec = 1;

}  // namespace tavik::sys::guard
