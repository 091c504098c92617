#pragma once
// What a wait for several events at once (poll(), WaitForMultipleObjects,
// libcurl's multi wait) is given to wake up when the tool is interrupted or
// a cancel request is made. Only handed from sys/ to such a wait; never
// read, written or closed above.

namespace tavik::sys {

#if defined(_WIN32)
using WaitHandle = void*;  // an event object (HANDLE) that becomes signalled
inline constexpr WaitHandle kNoWaitHandle = nullptr;
#else
using WaitHandle = int;  // a descriptor that becomes readable
inline constexpr WaitHandle kNoWaitHandle = -1;
#endif

// The handle as a descriptor that a wait on sockets (libcurl's) can watch,
// or -1 where handles are no sockets (Windows): such a wait then looks at
// the request between rounds of a bounded length.
inline int socketWaitDescriptor(WaitHandle handle) {
#if defined(_WIN32)
  (void)handle;
  return -1;
#else
  return handle;
#endif
}

}  // namespace tavik::sys
