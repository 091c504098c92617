#pragma once
// What a wait for several events at once (poll(), libcurl's multi wait) is
// given to wake up when the tool is interrupted or a cancel request is made.
// Only handed from sys/ to such a wait; never read, written or closed above.

namespace tavik::sys {

using WaitHandle = int;  // a descriptor that becomes readable
inline constexpr WaitHandle kNoWaitHandle = -1;

}  // namespace tavik::sys
