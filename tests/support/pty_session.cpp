/*
 * Runs a program on a pseudo-terminal and keeps everything it writes in one buffer. readSome is
 * the single reader and marks the session closed when a read fails. expect searches the buffer
 * from a read position that only moves forward, while pump and wait drain it by time. wait
 * collects the exit status once, which the destructor checks before killing.
 */
#include "support/pty_session.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavik::test {

PtySession::PtySession(const std::string& program, const std::vector<std::string>& args,
                       const PtyOptions& options) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(options.rows);
  ws.ws_col = static_cast<unsigned short>(options.cols);
  pid_ = forkpty(&master_, nullptr, nullptr, &ws);
  if (pid_ < 0) throw std::runtime_error("forkpty failed");
  if (pid_ == 0) {
    if (!options.dir.empty() && chdir(options.dir.c_str()) != 0) _exit(127);
    // TERM is set before the caller's variables, so env can override it.
    setenv("TERM", "xterm-256color", 1);
    for (const auto& k : options.unsetEnv) unsetenv(k.c_str());
    for (const auto& [k, v] : options.env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);
    execvp(program.c_str(), argv.data());
    _exit(127);
  }
  // Keeps the master end out of programs started later with exec.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
}

PtySession::~PtySession() {
  if (status_ < 0 && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int st = 0;
    waitpid(pid_, &st, 0);
  }
  if (master_ >= 0) close(master_);
}

void PtySession::send(const std::string& keys) {
  size_t off = 0;
  while (off < keys.size()) {
    ssize_t n = write(master_, keys.data() + off, keys.size() - off);
    // EINTR and EAGAIN retry the write; any other error drops the rest of the keys.
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return;
    }
    off += static_cast<size_t>(n);
  }
}

bool PtySession::readSome(std::chrono::milliseconds timeout) {
  if (closed_) return false;
  pollfd p{master_, POLLIN, 0};
  int r = poll(&p, 1, static_cast<int>(timeout.count()));
  if (r <= 0) return false;
  char buf[8192];
  ssize_t n = read(master_, buf, sizeof buf);
  // Any read of zero or less ends the session for good.
  if (n <= 0) {
    closed_ = true;  // EIO once the child's side is closed
    return false;
  }
  output_.append(buf, static_cast<size_t>(n));
  return true;
}

bool PtySession::expect(const std::string& text, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Searching from pos_ keeps an earlier match from counting twice: with output "ok ok", two
    // expect("ok") calls succeed and a third waits for more.
    auto found = output_.find(text, pos_);
    if (found != std::string::npos) {
      pos_ = found + text.size();
      return true;
    }
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline || closed_) return false;
    readSome(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now));
  }
}

bool PtySession::pump(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  bool any = false;
  for (auto now = std::chrono::steady_clock::now(); now < deadline && !closed_;
       now = std::chrono::steady_clock::now()) {
    // Keeps reading until the deadline or closure rather than stopping at the first data.
    any = readSome(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now)) || any;
  }
  return any;
}

int PtySession::wait(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // Output is drained in 100 ms slices so a child blocked on a full terminal can still finish.
  while (!closed_ && std::chrono::steady_clock::now() < deadline) {
    readSome(std::chrono::milliseconds(100));
  }
  if (status_ >= 0) return status_;
  int st = 0;
  for (;;) {
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      waitpid(pid_, &st, 0);
      // A timed-out child is killed and reaped; status_ is set so later calls and the destructor
      // do not wait again, though this call returns -1.
      status_ = 255;
      return -1;
    }
    usleep(10000);
  }
  // A signal maps to 128 plus its number: SIGKILL (9) gives 137.
  status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return status_;
}

void PtySession::resize(int rows, int cols) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  // The kernel sends SIGWINCH to the terminal's foreground process group on this change.
  ioctl(master_, TIOCSWINSZ, &ws);
}

void PtySession::signal(int sig) { ::kill(pid_, sig); }

std::string PtySession::plainOutput() const { return stripAnsi(output_); }

std::string stripAnsi(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\x1b') {
      out += s[i];
      continue;
    }
    if (i + 1 >= s.size()) break;
    char k = s[i + 1];
    if (k == '[') {
      size_t j = i + 2;
      while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7e)) ++j;
      i = j;
    } else if (k == ']') {
      size_t j = i + 2;
      while (j < s.size() && s[j] != '\x07' && !(s[j] == '\x1b' && j + 1 < s.size() && s[j + 1] == '\\')) ++j;
      i = (j < s.size() && s[j] == '\x1b') ? j + 1 : j;
    } else {
      // Any other escape drops ESC and the one byte after it.
      i += 1;
    }
  }
  return out;
}

}  // namespace tavik::test
