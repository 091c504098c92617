/*
 * Runs a program in a forked child that leads its own process group, with standard input from
 * /dev/null and both output streams into a truncated log file. running() reaps the leader without
 * blocking and, once it has ended, kills what remains of the group. stop(), which the destructor
 * also calls, sends SIGTERM to the group, waits up to five seconds for the leader, then sends
 * SIGKILL to the whole group. Both set pid back to -1, so later calls do nothing.
 */
#include "support/background_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/tavik_runner.hpp"

namespace tavik::test {

BackgroundProcess::BackgroundProcess(const std::string& program, const std::vector<std::string>& args,
                                     const std::filesystem::path& dir,
                                     const std::vector<std::pair<std::string, std::string>>& env,
                                     std::filesystem::path logPath)
    : log(std::move(logPath)) {
  const pid_t child = ::fork();
  // A failed fork leaves pid at -1, so running() and stop() do nothing.
  if (child < 0) return;
  if (child == 0) {
    ::setpgid(0, 0);
    int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = ::open("/dev/null", O_RDONLY);
    // Any failure before exec ends the child with 127; the parent still records the pid, so
    // running() then sees it end.
    if (out < 0 || in < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    for (const auto& [key, value] : env) ::setenv(key.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::setpgid(child, child);
  pid = child;
}

BackgroundProcess::~BackgroundProcess() { stop(); }

bool BackgroundProcess::running() {
  if (pid < 0) return false;
  int status = 0;
  if (::waitpid(pid, &status, WNOHANG) == pid) {
    ::kill(-pid, SIGKILL);  // leftovers of the group
    pid = -1;
    return false;
  }
  return true;
}

void BackgroundProcess::stop() {
  if (pid < 0) return;
  ::kill(-pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(-pid, SIGKILL);  // children that outlived the leader
  pid = -1;
}

std::string BackgroundProcess::logText() const { return readText(log); }

}  // namespace tavik::test
