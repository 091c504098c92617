#include "sys/host/opener.hpp"

namespace tavik::sys {

std::vector<std::string> openerCommand(const std::string& url) {
  // start takes a first quoted argument as the window title: an empty one.
  return {"cmd", "/c", "start", "", url};
}

}  // namespace tavik::sys
