#include "dev/browser.hpp"

#include "sys/files/files.hpp"
#include "sys/process/process.hpp"

namespace tavik::dev {

std::vector<std::string> openerCommand(const std::string& url) {
#if defined(_WIN32)
  // start takes a first quoted argument as the window title: an empty one.
  return {"cmd", "/c", "start", "", url};
#elif defined(__APPLE__)
  return {"open", url};
#else
  if (sys::exists("/usr/bin/xdg-open")) return {"xdg-open", url};
  return {};
#endif
}

void openBrowser(const std::string& url) {
  std::vector<std::string> command = openerCommand(url);
  if (command.empty()) return;
  // The opener hands over to a browser that outlives the tool; it is not
  // waited for and leaves no zombie behind.
  (void)sys::startDetached(sys::Command{.program = command.front(),
                                        .args = {command.begin() + 1, command.end()},
                                        .output = sys::Output::kDiscard});
}

}  // namespace tavik::dev
