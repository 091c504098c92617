/*
 * Runs headless Chromium under timeout with a fresh profile folder and returns its exit status,
 * the DOM it printed and its standard error; the outer timeout ends Chromium after 120 seconds,
 * whatever the virtual-time budget.
 */
#include "support/browser.hpp"

#include "support/tavik_runner.hpp"

namespace tavik::test {

DomDump dumpDom(const std::string& url, int virtualMillis) {
  TempDir profile;
  RunResult ran = runProgram(
      "timeout", {"120", "chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                  "--no-first-run", "--disable-background-networking", "--disable-component-update",
                  "--disable-sync", "--user-data-dir=" + profile.path.string(), "--ignore-certificate-errors",
                  "--virtual-time-budget=" + std::to_string(virtualMillis), "--dump-dom", url});
  return {ran.status, ran.out, ran.err};
}

}  // namespace tavik::test
