/*
 * Turns SIGINT and SIGTERM into a one-shot stop. catchStopSignals blocks them and opens a signalfd
 * and an eventfd, startSignalTask polls both on its own thread, and releaseStopSignals wakes,
 * joins and closes everything. The eventfd ends the task whether it is still waiting for a signal
 * or parked after onStop. `requested` is shared by the task and the releasing thread through an
 * atomic.
 */
#include "dev/stop_signals.hpp"

#include <cerrno>
#include <cstdint>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace tavik::dev {

StopSignals::~StopSignals() { releaseStopSignals(*this); }

sys::Status catchStopSignals(StopSignals& s) {
  sigemptyset(&s.set);
  sigaddset(&s.set, SIGINT);
  sigaddset(&s.set, SIGTERM);
  // pthread_sigmask returns its error number instead of setting errno, so rc is passed on
  // directly.
  if (int rc = ::pthread_sigmask(SIG_BLOCK, &s.set, nullptr); rc != 0) {
    return sys::fail(sys::errnoError("pthread_sigmask", rc));
  }
  s.blocked = true;
  // Both descriptors are non-blocking, so a read with nothing pending fails at once instead of
  // hanging.
  s.signalFd = ::signalfd(-1, &s.set, SFD_CLOEXEC | SFD_NONBLOCK);
  s.wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (s.signalFd < 0 || s.wakeFd < 0) {
    int err = errno;
    // `blocked` is already set, so release unblocks the signals and closes whichever descriptor
    // did open.
    releaseStopSignals(s);
    return sys::fail(sys::errnoError("signalfd", err));
  }
  return {};
}

void startSignalTask(StopSignals& s, std::function<void()> onStop) {
  s.task = std::thread([&s, onStop = std::move(onStop)] {
    for (;;) {
      pollfd fds[2] = {{s.signalFd, POLLIN, 0}, {s.wakeFd, POLLIN, 0}};
      // An interrupted poll goes round again; any other poll error ends the task without calling
      // onStop.
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
      // A wake is checked first, so a release wins when a signal is ready at the same moment.
      if (fds[1].revents != 0) return;
      signalfd_siginfo info{};
      if (fds[0].revents == 0 || ::read(s.signalFd, &info, sizeof info) != sizeof info) continue;
      break;
    }
    // From now on a signal finds this thread unblocked and gets the default
    // treatment; the thread stays until released so that it can receive it.
    ::pthread_sigmask(SIG_UNBLOCK, &s.set, nullptr);
    s.requested.store(true);
    onStop();
    pollfd wake{s.wakeFd, POLLIN, 0};
    // Parks until release writes to the eventfd; EINTR only repeats the wait.
    while (::poll(&wake, 1, -1) < 0 && errno == EINTR) {
    }
  });
}

bool releaseStopSignals(StopSignals& s) {
  if (s.wakeFd >= 0) {
    std::uint64_t one = 1;
    // Writing before the join makes either of the task's polls return, so the join cannot wait on
    // a blocked poll.
    ssize_t ignored = ::write(s.wakeFd, &one, sizeof one);
    (void)ignored;
  }
  if (s.task.joinable()) s.task.join();
  if (s.signalFd >= 0) {
    signalfd_siginfo info{};
    // A signal still pending in the signalfd counts as requested even though onStop was never
    // called for it.
    if (!s.requested.load() && ::read(s.signalFd, &info, sizeof info) == sizeof info) s.requested.store(true);
    ::close(s.signalFd);
    s.signalFd = -1;
  }
  if (s.blocked) {
    ::pthread_sigmask(SIG_UNBLOCK, &s.set, nullptr);
    s.blocked = false;
  }
  if (s.wakeFd >= 0) {
    ::close(s.wakeFd);
    s.wakeFd = -1;
  }
  return s.requested.load();
}

}  // namespace tavik::dev
