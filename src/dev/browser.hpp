#pragma once
// Opens a URL with the operating system's opener (sys/host/opener.hpp).

#include <string>

namespace tavik::dev {

// Starts the opener and returns at once. Its standard streams go to the null
// device, it runs in a session of its own (a browser it starts is not hit by
// the terminal's Ctrl+C), it is never waited for, and a failure to start it
// is ignored.
void openBrowser(const std::string& url);

}  // namespace tavik::dev
