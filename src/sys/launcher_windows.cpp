#include "sys/launcher.hpp"

namespace tavik::sys {

// Windows has no signal for a parent's end: nothing is done here.
void followLauncher() {}

}  // namespace tavik::sys
