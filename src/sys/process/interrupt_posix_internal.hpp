#pragma once
// What sys/process tells the signal handler of sys/interrupt on POSIX
// systems. Internal to sys/.

#include <sys/types.h>

namespace tavik::sys {

// The process groups to which the signals are passed on. addChildGroup
// returns a slot for removeChildGroup, or -1 when every slot is taken (the
// waiting code then passes the signal on itself).
int addChildGroup(pid_t pgid);
void removeChildGroup(int slot);

}  // namespace tavik::sys
