#pragma once
// Watching processes from a test: a program started in a process group of its
// own whose status the test collects, process IDs written by scripts, and
// the processes that still work in a folder.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/tavik_runner.hpp"

namespace tavik::test {

// A program started in its own process group with both streams in a log
// file; the test signals it and waits for its status. Whatever is left of its
// group is killed at the end of the scope.
struct Launched {
  Launched(const std::string& program, const std::vector<std::string>& args, const fs::path& dir,
           fs::path logFile, const std::map<std::string, std::string>& env = {},
           const std::vector<std::string>& unsetEnv = {})
      : logPath(std::move(logFile)) {
    pid = ::fork();
    if (pid != 0) {
      if (pid > 0) ::setpgid(pid, pid);
      return;
    }
    ::setpgid(0, 0);
    int out = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = ::open("/dev/null", O_RDONLY);
    if (out < 0 || in < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    for (const auto& name : unsetEnv) ::unsetenv(name.c_str());
    for (const auto& [key, value] : env) ::setenv(key.c_str(), value.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(program.c_str(), argv.data());
    ::_exit(127);
  }
  ~Launched() {
    if (pid > 0) {
      ::kill(-pid, SIGKILL);
      int st = 0;
      if (!status) ::waitpid(pid, &st, 0);
    }
  }
  Launched(const Launched&) = delete;
  Launched& operator=(const Launched&) = delete;

  // The raw wait status, or nothing when the program still runs at the limit.
  std::optional<int> waitFor(std::chrono::milliseconds limit) {
    if (status) return status;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int st = 0;
    for (;;) {
      if (::waitpid(pid, &st, WNOHANG) == pid) {
        status = st;
        return status;
      }
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  std::string log() const { return readText(logPath); }

  pid_t pid = -1;
  fs::path logPath;
  std::optional<int> status;
};

// The process ID a script wrote into `file`, once it is there; -1 after the limit.
inline pid_t waitForPidFile(const fs::path& file,
                            std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(file);
    long pid = 0;
    if (in >> pid && pid > 0) return static_cast<pid_t>(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

// Whether the process is running (a zombie waiting to be reaped counts as gone).
inline bool processAlive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// True once the process has ended, waiting up to the limit.
inline bool processGone(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (processAlive(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// "pid: command line" of every live process whose working folder or command
// line lies in or names `dir`.
inline std::vector<std::string> processesWorkingIn(const fs::path& dir) {
  std::vector<std::string> found;
  const std::string needle = dir.string();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (pid == ::getpid() || !processAlive(pid)) continue;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (char& ch : cmdline) {
      if (ch == '\0') ch = ' ';
    }
    std::error_code linkError;
    const std::string cwd = fs::read_symlink(entry.path() / "cwd", linkError).string();
    if (cmdline.find(needle) != std::string::npos || cwd.rfind(needle, 0) == 0) {
      found.push_back(name + ": " + cmdline);
    }
  }
  return found;
}

}  // namespace tavik::test
