#pragma once
// Opens a URL with the operating system's opener: xdg-open on Linux (when
// /usr/bin/xdg-open exists), open on macOS, `cmd /c start` on Windows.

#include <string>
#include <vector>

namespace tavik::dev {

// The opener's program and arguments for the URL, looked up on PATH when
// run; empty when this system has no opener.
std::vector<std::string> openerCommand(const std::string& url);

// Starts the opener and returns at once. Its standard streams go to the null
// device, it runs in a session of its own (a browser it starts is not hit by
// the terminal's Ctrl+C), it is never waited for, and a failure to start it
// is ignored.
void openBrowser(const std::string& url);

}  // namespace tavik::dev
