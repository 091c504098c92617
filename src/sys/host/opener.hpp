#pragma once
// The operating system's opener of URLs: xdg-open on Linux (when
// /usr/bin/xdg-open exists), open on macOS, `cmd /c start` on Windows.

#include <string>
#include <vector>

namespace tavik::sys {

// The opener's program and arguments for the URL, looked up on PATH when
// run; empty when this system has no opener.
std::vector<std::string> openerCommand(const std::string& url);

}  // namespace tavik::sys
