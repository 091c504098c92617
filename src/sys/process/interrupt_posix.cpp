#include "sys/process/interrupt.hpp"
#include "sys/process/interrupt_posix_internal.hpp"
#include "sys/process/interrupt_record_internal.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace tavik::sys {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSlots = 64;

std::atomic<pid_t> gGroups[kSlots];
int gWake[2] = {-1, -1};  // created once, kept for the life of the process

std::mutex gScopeMutex;
int gScopes = 0;
struct sigaction gPrevious[std::size(kSignals)];

void onSignal(int sig, siginfo_t* info, void*) {
  const int savedErrno = errno;
  // A guard telling the tool of Ctrl+C at the terminal: its group has it.
  const pid_t from = info != nullptr && info->si_code == SI_USER ? info->si_pid : 0;
  if (recordInterrupt(sig) && gWake[1] >= 0) {
    ssize_t ignored = ::write(gWake[1], "!", 1);
    (void)ignored;
  }
  for (auto& group : gGroups) {
    pid_t pgid = group.load();
    if (pgid > 0 && pgid != from) ::kill(-pgid, sig);
  }
  errno = savedErrno;
}

[[noreturn]] void endBySignal(int sig) {
  removeFilesRegisteredForEnd();
  (void)std::fflush(nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  (void)::raise(sig);
  ::_exit(128 + sig);
}

}  // namespace

InterruptScope::InterruptScope() {
  std::lock_guard lock(gScopeMutex);
  if (gScopes++ > 0) return;
  if (gWake[0] < 0 && ::pipe2(gWake, O_CLOEXEC | O_NONBLOCK) != 0) gWake[0] = gWake[1] = -1;
  struct sigaction sa {};
  sa.sa_sigaction = onSignal;
  sigfillset(&sa.sa_mask);
  // No SA_RESTART: a blocking call of the thread that gets the signal returns
  // early, so it can look at the record.
  sa.sa_flags = SA_SIGINFO;
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    ::sigaction(kSignals[i], nullptr, &gPrevious[i]);
    // A signal ignored by whoever started the tool (nohup) stays ignored.
    if (gPrevious[i].sa_handler == SIG_IGN) continue;
    ::sigaction(kSignals[i], &sa, nullptr);
  }
}

InterruptScope::~InterruptScope() {
  std::unique_lock lock(gScopeMutex);
  if (--gScopes > 0) return;
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    if (gPrevious[i].sa_handler == SIG_IGN) continue;
    ::sigaction(kSignals[i], &gPrevious[i], nullptr);
  }
  int sig = interrupted();
  lock.unlock();
  if (sig != 0) endBySignal(sig);
}

WaitHandle interruptWaitHandle() { return gWake[0]; }

int takeInterrupt() {
  int sig = clearInterrupt();
  if (gWake[0] >= 0) {
    char buf[16];
    while (::read(gWake[0], buf, sizeof buf) > 0) {
    }
  }
  return sig;
}

void ignoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

int addChildGroup(pid_t pgid) {
  for (int i = 0; i < kSlots; ++i) {
    pid_t expected = 0;
    if (gGroups[i].compare_exchange_strong(expected, pgid)) {
      // A signal that came before the group was listed is passed on now.
      if (int sig = interrupted(); sig != 0) ::kill(-pgid, sig);
      return i;
    }
  }
  return -1;
}

void removeChildGroup(int slot) {
  if (slot >= 0 && slot < kSlots) gGroups[slot].store(0);
}

}  // namespace tavik::sys
