#pragma once
// A live headless Chromium page for tests that watch a page change while it
// stays open (hot reload): driven through the DevTools protocol by
// support/live_browser.cjs under Node.js. Certificate errors are ignored only
// for the public keys given, so only the local origins of a test are trusted;
// with none given, Chromium trusts what its NSS database (under the home
// folder it is given) and the system trust.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/tavik_runner.hpp"

namespace tavik::test {

// Base64 SHA-256 of the SubjectPublicKeyInfo of a PEM certificate file, or
// of the certificate a TLS server on localhost:port presents (openssl).
std::string spkiOfCertFile(const fs::path& pem);
std::string spkiOfServer(int port);

// A request of the page that failed: its URL and Chromium's error
// ("net::ERR_CERT_AUTHORITY_INVALID").
struct FailedLoad {
  std::string url;
  std::string error;
};

struct LiveBrowser {
  // `home`: the HOME of Chromium (its NSS database is home/.pki/nssdb);
  // empty: the test process's.
  explicit LiveBrowser(const std::vector<std::string>& trustedSpki, const fs::path& home = {});
  ~LiveBrowser();
  LiveBrowser(const LiveBrowser&) = delete;
  LiveBrowser& operator=(const LiveBrowser&) = delete;

  bool started() const { return pid > 0; }
  // Navigates and waits for the load event; false (with `lastError`) on failure.
  bool open(const std::string& url);
  // Milliseconds until the page's text holds `text`; nothing on timeout
  // (then `lastText` holds the page's text).
  std::optional<double> waitText(const std::string& text, std::chrono::milliseconds timeout);
  std::string text();
  // The JSON text of an expression's value in the page.
  std::string eval(const std::string& expression);
  // The page's requests that failed since the last open().
  std::vector<FailedLoad> failedLoads();
  // How many load events the page has had since the browser started (a
  // reload adds one; a hot update none); -1 when the driver did not answer.
  int loads();

  TempDir profile;
  int pid = -1;
  int toDriver = -1;
  int fromDriver = -1;
  std::string buffered;
  std::string lastError;
  std::string lastText;

 private:
  // Sends one command line and returns its answer line (empty on failure).
  std::string call(const std::string& json, std::chrono::milliseconds timeout);
};

}  // namespace tavik::test
