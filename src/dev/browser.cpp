#include "dev/browser.hpp"

#include "sys/host/opener.hpp"
#include "sys/process/process.hpp"

namespace tavik::dev {

void openBrowser(const std::string& url) {
  std::vector<std::string> command = sys::openerCommand(url);
  if (command.empty()) return;
  // The opener hands over to a browser that outlives the tool; it is not
  // waited for and leaves no zombie behind.
  (void)sys::startDetached(sys::Command{.program = command.front(),
                                        .args = {command.begin() + 1, command.end()},
                                        .output = sys::Output::kDiscard});
}

}  // namespace tavik::dev
