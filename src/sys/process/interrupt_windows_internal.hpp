#pragma once
// What sys/process tells the console control handler of sys/interrupt on
// Windows. Internal to sys/.

namespace tavik::sys {

// The console process groups (each started program leads its own) to which
// an interruption is passed on as Ctrl+Break. addChildGroup returns a slot
// for removeChildGroup, or -1 when every slot is taken (the waiting code
// then passes the interruption on itself).
int addChildGroup(unsigned long groupId);
void removeChildGroup(int slot);

// Ctrl+Break to one console process group; false when it could not be sent
// (no shared console).
bool sendBreak(unsigned long groupId);

}  // namespace tavik::sys
