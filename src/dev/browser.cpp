#include "dev/browser.hpp"

#include <thread>

#include "sys/files.hpp"
#include "sys/process.hpp"

namespace tavik::dev {

std::vector<std::string> openerCommand(const std::string& url) {
#if defined(_WIN32)
  return {"cmd", "/c", "start", url};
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
  sys::Command cmd{command.front(), {command.begin() + 1, command.end()}, "", {}, sys::Output::Discard, false};
  auto child = sys::start(cmd);
  if (!child) return;
  // Collected when it ends, so that it leaves no zombie behind; nobody waits
  // for this thread.
  std::thread([c = *child]() mutable { (void)sys::wait(c); }).detach();
}

}  // namespace tavik::dev
