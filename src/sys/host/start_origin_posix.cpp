/*
 * Outside Windows no start from the file explorer is detected: the answer is always false.
 */
#ifndef _WIN32

#include "sys/host/start_origin.hpp"

namespace tavik::sys {

bool startedFromFileExplorer() { return false; }

}  // namespace tavik::sys

#endif
