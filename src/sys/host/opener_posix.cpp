/*
 * Picks the URL opener when compiling: open on macOS, otherwise xdg-open only when it is installed
 * at that fixed path.
 */
#include "sys/host/opener.hpp"

#include "sys/files/files.hpp"

namespace tavik::sys {

std::vector<std::string> openerCommand(const std::string& url) {
#if defined(__APPLE__)
  return {"open", url};
#else
  if (exists("/usr/bin/xdg-open")) return {"xdg-open", url};
  return {};
#endif
}

}  // namespace tavik::sys
