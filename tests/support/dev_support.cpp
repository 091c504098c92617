/*
 * Supports the dev command's tests: a stub xdg-open that logs its arguments, a child environment
 * for the dev server, rewriting a project's dev settings, reading and waiting on pseudo-terminal
 * output, and small text and file helpers. Scans of /proc and of the loopback ports find
 * processes, zombies or listeners left behind.
 */
#include "support/dev_support.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <thread>

#include <nlohmann/json.hpp>

#include "sys/files/files.hpp"

namespace tavik::test {

void writeStubOpener(const fs::path& binDir) {
  // The script appends all its arguments, as one line, to the file named by OPENER_LOG, which
  // devEnvironment sets.
  static constexpr const char* kScript = "#!/bin/sh\necho \"$*\" >> \"$OPENER_LOG\"\n";
  // The same script goes into binDir and into binDir/opener-only, so a test can put either folder
  // on PATH.
  ASSERT_TRUE(sys::makeDirs(binDir / "opener-only"));
  ASSERT_TRUE(sys::writeFileAtomic(binDir / "xdg-open", kScript, 0755));
  ASSERT_TRUE(sys::writeFileAtomic(binDir / "opener-only" / "xdg-open", kScript, 0755));
}

ChildEnvironment devEnvironment(const fs::path& runtimeDir, const fs::path& caFile, const fs::path& binDir,
                                const fs::path& logDir) {
  ChildEnvironment env = isolatedEnvironment(runtimeDir);
  if (!caFile.empty()) env.set["SSL_CERT_FILE"] = caFile.string();
  const char* path = std::getenv("PATH");
  // With no PATH in the test's environment, a minimal system path follows binDir, so the stubs are
  // found first either way.
  env.set["PATH"] = binDir.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
  env.set["FAKE_VITE_LOG"] = (logDir / "vite.log").string();
  env.set["OPENER_LOG"] = (logDir / "opener.log").string();
  env.set["NO_COLOR"] = "1";
  // isolatedEnvironment lists NO_COLOR for removal; taking it off that list lets the child keep
  // the value set above.
  std::erase(env.unset, "NO_COLOR");
  // Vite turns its keyboard shortcuts off under CI; the dev server here runs
  // as on a developer's terminal wherever the tests run.
  env.unset.push_back("CI");
  return env;
}

void setDevSettings(const fs::path& projectDir, const std::string& domain, const std::string& username,
                    const std::string& password) {
  const fs::path file = projectDir / ".tavik/config.json";
  auto document = nlohmann::ordered_json::parse(readText(file));
  nlohmann::ordered_json auth = nlohmann::ordered_json::object();
  if (!username.empty()) auth["username"] = username;
  if (!password.empty()) auth["password"] = password;
  // Replaces the whole dev object, so keys other than domain and auth are dropped; auth is an
  // empty object when both username and password are empty, and ordered_json keeps the other keys
  // in their order.
  document["nimbase"]["dev"] = {{"domain", domain}, {"auth", auth}};
  ASSERT_TRUE(sys::writeFileAtomic(file, document.dump(2)));
}

std::string screenText(const PtySession& s) {
  // First removes runs of blanks before a carriage return, then every remaining carriage return,
  // so "abc   \rdef" becomes "abcdef".
  std::string text = std::regex_replace(s.plainOutput(), std::regex(" +\r"), "");
  std::erase(text, '\r');
  return text;
}

bool waitForOutput(PtySession& s, const std::vector<std::string>& texts, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    bool all = true;
    // Each round searches the whole output, so the texts may appear in any order, and text read
    // before this call also counts.
    for (const auto& t : texts) all = all && s.output().find(t) != std::string::npos;
    if (all) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Only reads: the marker never appears.
    (void)s.expect("\x01\x02", std::chrono::milliseconds(50));
  }
}

void writeText(const fs::path& path, const std::string& content) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << content;
}

void replaceFile(const fs::path& path, const std::string& content) {
  fs::path temp = path;
  temp += ".new";
  writeText(temp, content);
  // A rename within one folder replaces the target in one step, so a reader never sees a partly
  // written file.
  fs::rename(temp, path);
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

int count(const std::string& haystack, const std::string& needle) {
  int n = 0;
  // Searching again from at + 1 counts overlapping matches, so "aa" occurs twice in "aaa".
  for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

std::string without(std::string text, const std::string& part) {
  auto at = text.find(part);
  if (at != std::string::npos) text.erase(at, part.size());
  return text;
}

namespace {

std::vector<int> allPids() {
  std::vector<int> pids;
  DIR* d = ::opendir("/proc");
  if (d == nullptr) return pids;
  while (dirent* e = ::readdir(d)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    // Only names that are wholly a number are pids; ".", ".." and "self" are skipped.
    if (end != e->d_name && *end == '\0') pids.push_back(static_cast<int>(pid));
  }
  ::closedir(d);
  return pids;
}

// Fields of /proc/PID/stat after the command name: state, ppid, ...
std::vector<std::string> statFields(int pid) {
  std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
  // The command name sits in parentheses and may itself hold spaces or ')', so splitting starts
  // after the last ')'; close + 2 skips that parenthesis and the space after it.
  auto close = stat.rfind(')');
  std::vector<std::string> fields;
  if (close == std::string::npos) return fields;
  std::string rest = stat.substr(close + 2);
  size_t start = 0;
  // Only fields followed by a space are kept, so the last field is lost; callers use only the
  // first two.
  for (size_t sp; (sp = rest.find(' ', start)) != std::string::npos; start = sp + 1) {
    fields.push_back(rest.substr(start, sp - start));
  }
  return fields;
}

bool refused(int family, int port) {
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // A socket that cannot be made counts as refused.
  if (fd < 0) return true;
  int rc = -1;
  if (family == AF_INET) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(static_cast<uint16_t>(port));
    a.sin6_addr = in6addr_loopback;
    rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  ::close(fd);
  // Any failure to connect counts, not only a refusal.
  return rc != 0;
}

}  // namespace

std::vector<int> processesMentioning(const std::string& text) {
  std::vector<int> found;
  for (int pid : allPids()) {
    // Skips this process, whose own command line may contain the text.
    if (pid == ::getpid()) continue;
    std::string cmdline = readText("/proc/" + std::to_string(pid) + "/cmdline");
    // Arguments in cmdline are separated by NULs; turning them into spaces lets a text span
    // arguments, such as "vite --port".
    for (char& c : cmdline) {
      if (c == '\0') c = ' ';
    }
    if (cmdline.find(text) != std::string::npos) found.push_back(pid);
  }
  return found;
}

std::vector<int> zombieChildren(int parent) {
  std::vector<int> found;
  for (int pid : allPids()) {
    auto fields = statFields(pid);
    // fields[0] is the state, "Z" for a zombie, and fields[1] is the parent pid.
    if (fields.size() > 1 && fields[0] == "Z" && fields[1] == std::to_string(parent)) found.push_back(pid);
  }
  return found;
}

// Both families must refuse, since a server may listen on only one of them.
bool nothingListensOn(int port) { return refused(AF_INET, port) && refused(AF_INET6, port); }

}  // namespace tavik::test
