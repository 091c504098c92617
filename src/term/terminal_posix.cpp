#include "term/terminal.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "sys/try.hpp"
#include "term/width.hpp"

namespace tavik::term {
namespace {

// Signals after which the terminal must be put back before the process goes
// on to its previous handling (usually: dying).
constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV,
                                 SIGBUS,  SIGFPE, SIGILL, SIGABRT, SIGTRAP};
constexpr char kLeaveSequence[] = "\x1b[?2004l\x1b[?25h\x1b[0m\r\n";

// Shared with the signal handlers; only one session is open at a time.
termios gSaved{};
volatile sig_atomic_t gRawActive = 0;
int gWakePipe[2] = {-1, -1};
struct sigaction gOldActions[NSIG];
bool gInstalled[NSIG] = {};

// Keys read but not yet used: what the user typed ahead after submitting one
// question belongs to the next one.
std::deque<Key>& typeahead() {
  static std::deque<Key> keys;
  return keys;
}

void restoreFromSignal() {
  if (gRawActive == 0) return;
  gRawActive = 0;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &gSaved);
  ssize_t ignored = ::write(STDOUT_FILENO, kLeaveSequence, sizeof kLeaveSequence - 1);
  (void)ignored;
}

void onFatalSignal(int sig) {
  int savedErrno = errno;
  restoreFromSignal();
  // Hand the signal on to what was there before (by default: end the
  // process); it is delivered as soon as this handler returns.
  ::sigaction(sig, &gOldActions[sig], nullptr);
  gInstalled[sig] = false;
  (void)::raise(sig);  // nothing to do in a signal handler when it fails
  errno = savedErrno;
}

void onResize(int) {
  int savedErrno = errno;
  if (gWakePipe[1] >= 0) {
    ssize_t ignored = ::write(gWakePipe[1], "w", 1);
    (void)ignored;
  }
  errno = savedErrno;
}

void installHandlers() {
  struct sigaction sa {};
  sigfillset(&sa.sa_mask);
  sa.sa_handler = onFatalSignal;
  for (int sig : kFatalSignals) {
    struct sigaction old {};
    ::sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // e.g. SIGHUP under nohup
    gOldActions[sig] = old;
    ::sigaction(sig, &sa, nullptr);
    gInstalled[sig] = true;
  }
  struct sigaction winch {};
  sigemptyset(&winch.sa_mask);
  winch.sa_handler = onResize;
  winch.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &winch, &gOldActions[SIGWINCH]);
  gInstalled[SIGWINCH] = true;
}

void removeHandlers() {
  for (int sig = 1; sig < NSIG; ++sig) {
    if (gInstalled[sig]) {
      ::sigaction(sig, &gOldActions[sig], nullptr);
      gInstalled[sig] = false;
    }
  }
}

}  // namespace

int outputColumns() {
  if (::isatty(STDOUT_FILENO) == 0) return 0;
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

sys::Result<std::unique_ptr<Session>> Session::open() {
  TAVIK_TRY(checkTerminal());
  termios saved{};
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) {
    return sys::fail(sys::makeError(std::string("端末の設定を読めません: ") + std::strerror(errno),
                                    sys::ErrorKind::kNotATerminal));
  }
  std::cout.flush();
  (void)std::fflush(stdout);  // what is pending goes out before raw mode, if it can

  if (::pipe2(gWakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    gWakePipe[0] = gWakePipe[1] = -1;
    return sys::fail(sys::errnoError("パイプを作成できません", errno));
  }
  gSaved = saved;
  installHandlers();

  termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  gRawActive = 1;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
    int err = errno;
    gRawActive = 0;
    removeHandlers();
    ::close(gWakePipe[0]);
    ::close(gWakePipe[1]);
    gWakePipe[0] = gWakePipe[1] = -1;
    return sys::fail(sys::makeError(std::string("端末を入力待ちにできません: ") + std::strerror(err),
                                    sys::ErrorKind::kNotATerminal));
  }
  std::unique_ptr<Session> session(new Session());
  session->querySize();
  session->write("\x1b[?2004h");  // bracketed paste
  return session;
}

Session::~Session() {
  // Blocks the handlers while the terminal is put back, so a signal arriving
  // now cannot interleave with it.
  sigset_t all, old;
  sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &old);
  if (gRawActive != 0) {
    write("\x1b[?2004l\x1b[?25h");
    ::tcsetattr(STDIN_FILENO, TCSANOW, &gSaved);
    gRawActive = 0;
  }
  removeHandlers();
  if (gWakePipe[0] >= 0) ::close(gWakePipe[0]);
  if (gWakePipe[1] >= 0) ::close(gWakePipe[1]);
  gWakePipe[0] = gWakePipe[1] = -1;
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
}

void Session::querySize() {
  winsize ws{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) {
    size_.cols = ws.ws_col;
    size_.rows = ws.ws_row > 0 ? ws.ws_row : 24;
  }
}

void Session::write(const std::string& bytes) {
  size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = ::write(STDOUT_FILENO, bytes.data() + off, bytes.size() - off);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return;  // the terminal is gone; nothing sensible to do
    }
    off += static_cast<size_t>(n);
  }
}

void Session::dropTypeahead() {
  typeahead().clear();
  decoder_ = KeyDecoder{};
}

sys::Result<std::optional<Key>> Session::next() {
  auto& queue = typeahead();
  while (queue.empty()) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {gWakePipe[0], POLLIN, 0}};
    // An unfinished escape sequence is completed by the next bytes within a
    // moment, or else it was the Escape key itself.
    int timeout = decoder_.hasPending() ? 50 : -1;
    int r = ::poll(fds, 2, timeout);
    if (r < 0) {
      if (errno == EINTR) continue;
      return sys::fail(sys::errnoError("端末の入力を待てません", errno));
    }
    if (r == 0) {
      for (auto& k : decoder_.flush()) queue.push_back(std::move(k));
      continue;
    }
    if ((fds[1].revents & POLLIN) != 0) {
      char buf[64];
      while (::read(gWakePipe[0], buf, sizeof buf) > 0) {
      }
      querySize();
      return std::optional<Key>{};
    }
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      char buf[4096];
      ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        return sys::fail(sys::makeError("端末の入力が閉じられました", sys::ErrorKind::kNotATerminal));
      }
      for (auto& k : decoder_.feed(std::string_view(buf, static_cast<size_t>(n))))
        queue.push_back(std::move(k));
    }
  }
  Key key = std::move(queue.front());
  queue.pop_front();
  return std::optional<Key>{std::move(key)};
}

}  // namespace tavik::term
