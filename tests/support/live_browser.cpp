/*
 * Drives a Chromium browser through a node script over two pipes, one JSON line per command and
 * one per answer, and computes SPKI pins of certificates with openssl. The constructor spawns the
 * driver with its stdin and stdout on the pipes. call writes a line and reads up to a newline,
 * keeping anything after it in buffered for the next call, and each command method wraps call and
 * parses the reply. The destructor asks the driver to quit, waits up to 5 s, then kills it.
 */
#include "support/live_browser.hpp"

#include <csignal>
#include <stdexcept>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

extern char** environ;

namespace tavik::test {
namespace {

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

// Base64 of the SHA-256 of the certificate's public key in DER form.
constexpr const char* kSpkiOfPem =
    "openssl x509 -pubkey -noout | openssl pkey -pubin -outform der | openssl dgst -sha256 -binary | base64";

}  // namespace

std::string spkiOfCertFile(const fs::path& pem) {
  // The path reaches the shell as $1 (with "sh" as $0), so it is never spliced into the command
  // text.
  RunResult r = runProgram("sh", {"-c", std::string("cat \"$1\" | ") + kSpkiOfPem, "sh", pem.string()});
  if (r.status != 0) throw std::runtime_error("spki of " + pem.string() + ": " + r.err);
  return trimmed(r.out);
}

std::string spkiOfServer(int port) {
  // Input from /dev/null makes s_client close after the handshake; its diagnostics are thrown
  // away.
  RunResult r = runProgram("sh", {"-c", "openssl s_client -connect localhost:" + std::to_string(port) +
                                            " -servername localhost </dev/null 2>/dev/null | " + kSpkiOfPem});
  if (r.status != 0) throw std::runtime_error("spki of port " + std::to_string(port) + ": " + r.err);
  return trimmed(r.out);
}

LiveBrowser::LiveBrowser(const std::vector<std::string>& trustedSpki, const fs::path& home) {
  std::string list;
  // Comma-joined: {"a", "b"} gives "a,b", and no pins give "".
  for (const auto& h : trustedSpki) list += (list.empty() ? "" : ",") + h;
  std::vector<std::string> argStrings{"node",
                                      std::string(TAVIK_SOURCE_DIR) + "/tests/support/live_browser.cjs",
                                      "/usr/bin/chromium", profile.path.string(), list};
  std::vector<char*> argv;
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);
  int in[2], out[2];
  // O_CLOEXEC keeps the parent's pipe ends out of the child; the dup2 onto descriptors 0 and 1
  // gives the child copies without that flag.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) {
    // HOME is replaced only when home is given; otherwise the test's environment passes through
    // whole.
    if (home.empty() || !std::string_view(*e).starts_with("HOME=")) envStrings.emplace_back(*e);
  }
  if (!home.empty()) envStrings.push_back("HOME=" + home.string());
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  pid_t child = -1;
  // posix_spawnp looks up node on PATH.
  int rc = posix_spawnp(&child, "node", &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // The parent drops the child's ends so a read sees end of file once the driver exits.
  close(in[0]);
  close(out[1]);
  toDriver = in[1];
  fromDriver = out[0];
  // Only a started child gets pid, and the destructor waits for or kills only that.
  if (rc == 0) pid = child;
}

LiveBrowser::~LiveBrowser() {
  if (pid > 0) {
    // The answer to quit is not read; the exit is checked by polling every 20 ms below.
    call(R"({"cmd":"quit"})", std::chrono::milliseconds(100));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        break;
      }
      usleep(20000);
    }
  }
  if (toDriver >= 0) close(toDriver);
  if (fromDriver >= 0) close(fromDriver);
}

std::string LiveBrowser::call(const std::string& json, std::chrono::milliseconds timeout) {
  std::string line = json + "\n";
  // A short or failed write gives "", as a timeout does.
  if (write(toDriver, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "";
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto nl = buffered.find('\n');
    if (nl != std::string::npos) {
      std::string answer = buffered.substr(0, nl);
      buffered.erase(0, nl + 1);
      return answer;
    }
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return "";
    pollfd p{fromDriver, POLLIN, 0};
    // A poll timeout or interruption loops back, where the remaining time is recomputed and
    // checked.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[65536];
    ssize_t n = read(fromDriver, buf, sizeof buf);
    // End of file or a read error means the driver is gone.
    if (n <= 0) return "";
    buffered.append(buf, static_cast<size_t>(n));
  }
}

bool LiveBrowser::open(const std::string& url) {
  nlohmann::json c{{"cmd", "goto"}, {"url", url}, {"timeoutMs", 30000}};
  std::string answer = call(c.dump(), std::chrono::seconds(40));
  if (answer.empty()) {
    lastError = "no answer from the browser driver";
    return false;
  }
  // A line that is not JSON makes nlohmann::json::parse throw.
  auto a = nlohmann::json::parse(answer);
  // The driver's error field, or the raw answer when it has none.
  if (!a.value("ok", false)) lastError = a.value("error", answer);
  return a.value("ok", false);
}

std::optional<double> LiveBrowser::waitText(const std::string& text, std::chrono::milliseconds timeout) {
  nlohmann::json c{{"cmd", "waitText"}, {"text", text}, {"timeoutMs", timeout.count()}};
  // Ten seconds beyond the driver's own timeout, so its "not found" answer arrives before call
  // gives up.
  std::string answer = call(c.dump(), timeout + std::chrono::seconds(10));
  if (answer.empty()) return std::nullopt;
  auto a = nlohmann::json::parse(answer);
  if (!a.value("ok", false)) {
    // The page text the driver reports, or its error when there is no text.
    lastText = a.value("text", a.value("error", ""));
    return std::nullopt;
  }
  // The driver's elapsed milliseconds, 0.0 when absent.
  return a.value("ms", 0.0);
}

std::string LiveBrowser::text() {
  std::string answer = call(R"({"cmd":"text"})", std::chrono::seconds(10));
  if (answer.empty()) return "";
  return nlohmann::json::parse(answer).value("text", "");
}

}  // namespace tavik::test

namespace tavik::test {

std::string LiveBrowser::eval(const std::string& expression) {
  nlohmann::json c{{"cmd", "eval"}, {"expression", expression}};
  std::string answer = call(c.dump(), std::chrono::seconds(10));
  if (answer.empty()) return "";
  // dump gives JSON text: a string value x comes back as "\"x\"", and a missing value as "null".
  return nlohmann::json::parse(answer)["value"].dump();
}

std::vector<FailedLoad> LiveBrowser::failedLoads() {
  std::string answer = call(R"({"cmd":"failedLoads"})", std::chrono::seconds(10));
  if (answer.empty()) return {};
  std::vector<FailedLoad> out;
  for (const auto& f : nlohmann::json::parse(answer).value("failed", nlohmann::json::array()))
    out.push_back({f.value("url", ""), f.value("errorText", "")});
  return out;
}

int LiveBrowser::loads() {
  std::string answer = call(R"({"cmd":"loads"})", std::chrono::seconds(10));
  if (answer.empty()) return -1;
  // -1 when there is no answer or no value field.
  return nlohmann::json::parse(answer).value("value", -1);
}

}  // namespace tavik::test
