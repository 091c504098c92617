#pragma once
// Headless Chromium for tests: loads a page in a fresh profile and returns
// the page's DOM once it has settled.

#include <string>

namespace tavik::test {

struct DomDump {
  int status = -1;  // Chromium's exit status (0 even when the page failed)
  std::string dom;  // the serialised DOM; empty when nothing loaded
  std::string log;  // Chromium's standard error
};

// Accepts self-signed certificates; waits up to `virtualMillis` of page time
// for timers and pending work before dumping.
DomDump dumpDom(const std::string& url, int virtualMillis = 8000);

}  // namespace tavik::test
