// The guard runs in a forked copy of a program that may have other threads,
// so it makes only async-signal-safe system calls: no allocation, no locks,
// no C++ library.

#include "sys/process/process_guard_internal.hpp"

#include <cerrno>
#include <csignal>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sys/process/clock_internal.hpp"

namespace tavik::sys::guard {
namespace {

constexpr int kLinkFd = 3;
constexpr int kTtyFd = 4;
constexpr int kFirstFree = 5;
constexpr int kHighFd = 20;  // where descriptors wait before they are put in place

void onChild(int) {}

// Set when the terminal (not a process) sent SIGINT to the group: Ctrl+C
// while the group has the terminal's foreground.
volatile sig_atomic_t gTerminalInterrupt = 0;
void onInterrupt(int, siginfo_t* info, void*) {
  if (info != nullptr && info->si_code == SI_KERNEL) gTerminalInterrupt = 1;
}

// Set when the terminal sent SIGTSTP to the group (Ctrl+Z), and when the
// group was continued after a stop.
volatile sig_atomic_t gTerminalStop = 0;
volatile sig_atomic_t gContinued = 0;
void onStop(int, siginfo_t* info, void*) {
  if (info != nullptr && info->si_code == SI_KERNEL) gTerminalStop = 1;
}
void onContinue(int) { gContinued = 1; }

void writeAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    size -= static_cast<size_t>(n);
  }
}

// MSG_NOSIGNAL: a tool that is gone must not raise SIGPIPE here.
void report(int32_t kind, int32_t stage, int32_t value) {
  Report r{kind, stage, value};
  const char* p = reinterpret_cast<const char*>(&r);
  size_t size = sizeof r;
  while (size > 0) {
    ssize_t n = ::send(kLinkFd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    size -= static_cast<size_t>(n);
  }
}

// Moves `fd` above the fixed places so that placing others cannot clobber it.
int lift(int fd) { return fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, kHighFd); }

void closeFrom(int first) {
  if (::close_range(static_cast<unsigned>(first), ~0U, 0) == 0) return;
  for (int fd = first; fd < 65536; ++fd) ::close(fd);
}

// The program: signals back to their defaults, its working directory, then
// exec. A failure is written to `failPipe` before the child ends.
[[noreturn]] void execProgram(const Plan& plan, pid_t guardPid, int failPipe) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != guardPid) ::_exit(127);  // the guard is already gone
  int32_t failure[2] = {kExec, 0};
  if (plan.dir != nullptr && ::chdir(plan.dir) != 0) {
    failure[0] = kChdir;
    failure[1] = errno;
  } else {
    defaultSignals();
    ::execve(plan.path, plan.argv, plan.envp);
    failure[1] = errno;
  }
  writeAll(failPipe, failure, sizeof failure);
  ::_exit(127);
}

// SIGTERM to the group now; SIGKILL (which ends the guard too) at the deadline.
struct Ending {
  bool started = false;
  int64_t deadline = 0;
};

}  // namespace

void defaultSignals() {
  // The C library's sigaction refuses the two real-time signals it keeps for
  // itself, yet an ignored disposition of them survives exec like any other
  // (a parent that ignored them hands that to every program below it). The
  // system call takes them all; an all-zero record is SIG_DFL with no flags
  // and an empty mask in every architecture's layout.
  constexpr size_t kKernelSignalSetBytes = 8;  // 64 signals
  const unsigned long dfl[4] = {};
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    ::syscall(SYS_rt_sigaction, sig, dfl, nullptr, kKernelSignalSetBytes);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

void run(const Plan& plan) {
  sigset_t all;
  sigfillset(&all);
  ::sigprocmask(SIG_SETMASK, &all, nullptr);
  const pid_t self = ::getpid();
  ::setpgid(0, 0);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);

  // Standard streams of the program, the connection at 3, the terminal at 4,
  // nothing else: another child's pipes or connection must not stay open here.
  const int in = lift(plan.in), out = lift(plan.out), err = lift(plan.err);
  const int link = lift(plan.link), tty = lift(plan.tty);
  if (in >= 0) ::dup2(in, 0);
  if (out >= 0) ::dup2(out, 1);
  if (err >= 0) ::dup2(err, 2);
  ::dup3(link, kLinkFd, O_CLOEXEC);
  if (tty >= 0) ::dup3(tty, kTtyFd, O_CLOEXEC);
  closeFrom(tty >= 0 ? kFirstFree : kTtyFd);
  // Blocked SIGTTOU lets a background group take the terminal.
  if (tty >= 0) ::tcsetpgrp(kTtyFd, self);

  struct sigaction sa {};
  sa.sa_handler = onChild;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGCHLD, &sa, nullptr);

  int failPipe[2];
  if (::pipe2(failPipe, O_CLOEXEC) != 0) {
    report(kStartFailed, kExec, errno);
    ::_exit(0);
  }
  const pid_t program = ::fork();
  if (program == 0) execProgram(plan, self, failPipe[1]);
  ::close(failPipe[1]);
  if (program < 0) {
    report(kStartFailed, kExec, errno);
    ::_exit(0);
  }
  int32_t failure[2] = {0, 0};
  ssize_t got = 0;
  do {
    got = ::read(failPipe[0], failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  ::close(failPipe[0]);
  if (got == static_cast<ssize_t>(sizeof failure)) {
    int st = 0;
    while (::waitpid(program, &st, 0) < 0 && errno == EINTR) {
    }
    report(kStartFailed, failure[0], failure[1]);
    ::_exit(0);
  }
  // The guard's own copies of the program's streams would hold them open.
  for (int fd = 0; fd <= 2; ++fd) ::close(fd);

  sigset_t waitMask;
  sigfillset(&waitMask);
  sigdelset(&waitMask, SIGCHLD);
  if (tty >= 0) {
    // Ctrl+C reaches the tool too, as it would if both shared the foreground.
    struct sigaction si {};
    si.sa_sigaction = onInterrupt;
    si.sa_flags = SA_SIGINFO;
    sigemptyset(&si.sa_mask);
    ::sigaction(SIGINT, &si, nullptr);
    sigdelset(&waitMask, SIGINT);
    // Ctrl+Z stops the program's group; the tool's own group follows, so that
    // the shell gets the terminal back (and `fg` continues both).
    struct sigaction st {};
    st.sa_sigaction = onStop;
    st.sa_flags = SA_SIGINFO;
    sigemptyset(&st.sa_mask);
    ::sigaction(SIGTSTP, &st, nullptr);
    sigdelset(&waitMask, SIGTSTP);
    struct sigaction sc {};
    sc.sa_handler = onContinue;
    sigemptyset(&sc.sa_mask);
    ::sigaction(SIGCONT, &sc, nullptr);
    sigdelset(&waitMask, SIGCONT);
  }

  bool linkOpen = true;
  bool programRunning = true;
  int programStatus = 0;
  Ending ending;
  // A Ctrl+C is passed on to the tool before the guard reports the end: it
  // may have arrived while the guard was not waiting in ppoll (the program
  // ended by it at once), and then it is still pending here.
  auto passOnInterrupt = [&] {
    if (tty < 0) return;
    sigset_t onlyInterrupt;
    sigemptyset(&onlyInterrupt);
    sigaddset(&onlyInterrupt, SIGINT);
    siginfo_t info{};
    const timespec now{};
    while (::sigtimedwait(&onlyInterrupt, &info, &now) == SIGINT) {
      if (info.si_code == SI_KERNEL) gTerminalInterrupt = 1;
    }
    if (gTerminalInterrupt != 0) {
      gTerminalInterrupt = 0;
      if (linkOpen && plan.tool > 0) ::kill(plan.tool, SIGINT);
    }
  };
  // The program's group stopped by Ctrl+Z (or the program stopping itself
  // with SIGTSTP): the tool's group stops too, once per stop. Without a shell
  // to continue the tool the group goes on at once, as Ctrl+Z does nothing in
  // a session without job control.
  bool sessionStopped = false;
  auto stopSession = [&] {
    if (sessionStopped || !linkOpen) return;
    if (plan.toolGroup <= 0) {
      ::kill(-self, SIGCONT);
      return;
    }
    sessionStopped = true;
    ::kill(-self, SIGTSTP);  // blocked here: the rest of the group only
    ::kill(-plan.toolGroup, SIGTSTP);
  };
  auto passOnStop = [&] {
    if (tty < 0) return;
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTSTP);
    sigaddset(&stopSignals, SIGCONT);
    siginfo_t info{};
    const timespec now{};
    for (int sig; (sig = ::sigtimedwait(&stopSignals, &info, &now)) > 0;) {
      if (sig == SIGTSTP && info.si_code == SI_KERNEL) gTerminalStop = 1;
      if (sig == SIGCONT) gContinued = 1;
    }
    if (gContinued != 0) {
      gContinued = 0;
      sessionStopped = false;
    }
    if (gTerminalStop != 0) {
      gTerminalStop = 0;
      stopSession();
    }
  };
  auto endGroup = [&] {
    if (ending.started) return;
    ending.started = true;
    ending.deadline = nowMillis() + plan.graceMillis;
    ::kill(-self, SIGTERM);  // blocked here, so it reaches the others only
  };
  for (;;) {
    for (;;) {
      int st = 0;
      pid_t done = ::waitpid(-1, &st, WNOHANG | (tty >= 0 ? WUNTRACED : 0));
      if (done > 0 && WIFSTOPPED(st)) {
        if (done == program && WSTOPSIG(st) == SIGTSTP) stopSession();
        continue;
      }
      if (done > 0) {
        if (done == program) {
          programRunning = false;
          programStatus = st;
        }
        continue;
      }
      if (done < 0 && errno == EINTR) continue;
      if (done < 0) {  // ECHILD: the group is empty
        passOnInterrupt();
        report(kEnded, 0, programStatus);
        ::_exit(0);
      }
      break;
    }
    // The program ended but left others running: they end with it.
    if (!programRunning) endGroup();
    if (ending.started && nowMillis() >= ending.deadline) {
      if (!programRunning) {
        passOnInterrupt();
        report(kEnded, 0, programStatus);
      }
      ::kill(-self, SIGKILL);
    }

    pollfd fd{kLinkFd, POLLIN, 0};
    timespec timeout{};
    timespec* limit = nullptr;
    if (ending.started) {
      int64_t left = ending.deadline - nowMillis();
      if (left < 0) left = 0;
      timeout.tv_sec = left / 1000;
      timeout.tv_nsec = (left % 1000) * 1000000;
      limit = &timeout;
    }
    int ready = ::ppoll(&fd, linkOpen ? 1 : 0, limit, &waitMask);
    passOnInterrupt();
    passOnStop();
    if (ready > 0 && fd.revents != 0) {
      // The tool asks for the end (it shut its side) or is gone.
      char byte;
      ssize_t n = ::read(kLinkFd, &byte, 1);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
        linkOpen = false;
        endGroup();
      }
    }
  }
}

}  // namespace tavik::sys::guard
