// The tool's side of sys/process on POSIX systems: starting a guard process
// for each program (process_guard_internal.hpp), waiting for its report and the
// program's output, passing signals on and cancelling.
// - Each program runs under a small guard process, a copy of the tool that
//   runs no program of its own. The guard leads a new process group; the
//   program and everything it starts belong to that group.
// - SIGINT, SIGTERM and SIGHUP sent to the tool are passed on to the group
//   (sys/interrupt).
// - Cancelling sends SIGTERM to the group, then SIGKILL after a grace period,
//   and reaps everything; so does the end of the program for what it left
//   running in its group.
// - When the tool dies in any way (even SIGKILL), the guard notices at once
//   (its connection to the tool closes) and ends the group the same way. The
//   program itself carries PR_SET_PDEATHSIG=SIGKILL bound to its guard.
// - The guard reaps every process of the group (it is a child subreaper), so
//   no zombie is left either.
// A descendant that moves itself into another process group or session is
// not followed.

#include "sys/process/process.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "sys/process/clock_internal.hpp"
#include "sys/process/guard_protocol_internal.hpp"
#include "sys/process/interrupt.hpp"
#include "sys/process/interrupt_posix_internal.hpp"
#include "sys/process/process_guard_internal.hpp"
#include "sys/process/process_internal.hpp"

extern char** environ;

namespace tavik::sys {

// The guard (leader of the child's process group) and the tool's ends of
// what connects them.
struct ChildState {
  pid_t pid = -1;  // the guard: leader of the child's process group
  int link = -1;   // connection to the guard
  int slot = -1;   // place in the list of groups that signals are passed on to
  int tty = -1;    // terminal to take back after a Foreground child
  int out = -1;    // reading ends of the captured output, while not yet read
  int err = -1;

  ChildState() = default;
  ChildState(const ChildState&) = delete;
  ChildState& operator=(const ChildState&) = delete;
  ~ChildState() {
    for (int fd : {link, out, err}) {
      if (fd >= 0) ::close(fd);
    }
  }
};

namespace {

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::vector<std::string> buildEnv(const Command& cmd) {
  std::vector<std::string> tool;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) tool.emplace_back(*e);
  return childEnvironment(tool, cmd.env, false);
}

// The argument vector of a command: the program's name, then its arguments.
std::vector<std::string> buildArgs(const Command& cmd) {
  std::vector<std::string> args;
  args.reserve(cmd.args.size() + 1);
  args.push_back(cmd.program);
  args.insert(args.end(), cmd.args.begin(), cmd.args.end());
  return args;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

Error statusError(int status) {
  if (WIFEXITED(status)) return exitStatusError(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    int sig = WTERMSIG(status);
    const char* name = sig == SIGKILL ? "killed" : ::strsignal(sig);
    return signalError(name != nullptr ? std::string(name) : std::to_string(sig));
  }
  return makeError("exit status unknown");
}

int statusCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Descriptors of one start: the tool's reading ends stay in `out`/`err`, the
// rest is closed once the guard has its copies.
struct Pipes {
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  int devNullIn = -1;
  int devNullOut = -1;
  ~Pipes() {
    for (int* fd : {&out[0], &out[1], &err[0], &err[1], &devNullIn, &devNullOut}) closeFd(*fd);
  }
};

// The tool's controlling terminal when the tool is its foreground group.
int foregroundTerminal() {
  if (::isatty(STDIN_FILENO) == 0) return -1;
  pid_t fg = ::tcgetpgrp(STDIN_FILENO);
  return fg > 0 && fg == ::getpgrp() ? STDIN_FILENO : -1;
}

// The group of a Foreground child and its terminal while it runs: when the
// tool is continued after Ctrl+Z stopped it with the child (`fg` in the
// shell), the child's group gets the foreground back and is continued too.
// Written by the thread that starts and waits for the child, read by the
// signal handler.
std::atomic<pid_t> gForegroundGroup{-1};
std::atomic<int> gForegroundTty{-1};

void onContinue(int) {
  const int saved = errno;
  const pid_t group = gForegroundGroup.load();
  const int tty = gForegroundTty.load();
  if (group > 0) {
    // Continued in the background (`bg`), the tool leaves the terminal alone.
    if (tty >= 0 && ::tcgetpgrp(tty) == ::getpgrp()) ::tcsetpgrp(tty, group);
    ::kill(-group, SIGCONT);
  }
  errno = saved;
}

// Whether a job-control shell can stop and continue the tool: the tool does
// not lead its session, and its parent is in the same session but another
// group (so the tool's group is not orphaned and a stop takes effect).
bool underJobControl() {
  const pid_t parent = ::getppid();
  return ::getsid(0) != ::getpid() && ::getsid(parent) == ::getsid(0) && ::getpgid(parent) != ::getpgrp();
}

void takeTerminalBack(int tty) {
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  ::pthread_sigmask(SIG_BLOCK, &ttou, &old);
  ::tcsetpgrp(tty, ::getpgrp());
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

Result<Child> spawn(const Command& cmd, Pipes& pipes) {
  auto path = lookPath(cmd.program);
  if (!path) return fail(path.error());
  if (!cmd.dir.empty()) {
    struct stat st {};
    if (::stat(cmd.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return fail("chdir " + cmd.dir.string() + ": " + std::strerror(errno != 0 ? errno : ENOTDIR));
    }
  }

  const int tty = cmd.terminal == TerminalMode::kForeground ? foregroundTerminal() : -1;
  guard::Plan plan;
  plan.graceMillis = kGraceMillis;
  plan.tty = tty;
  plan.tool = ::getpid();
  if (tty >= 0) {
    plan.toolGroup = underJobControl() ? ::getpgrp() : -1;
    struct sigaction sa {};
    sa.sa_handler = onContinue;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGCONT, &sa, nullptr);
  }
  if (!cmd.inheritStdin && cmd.terminal != TerminalMode::kForeground) {
    pipes.devNullIn = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (pipes.devNullIn < 0) return fail(errnoError("open /dev/null", errno));
    plan.in = pipes.devNullIn;
  }
  switch (cmd.output) {
    case Output::kCapture:
    case Output::kCombined:
      if (::pipe2(pipes.out, O_CLOEXEC) != 0) return fail(errnoError("pipe", errno));
      plan.out = pipes.out[1];
      if (cmd.output == Output::kCapture) {
        if (::pipe2(pipes.err, O_CLOEXEC) != 0) return fail(errnoError("pipe", errno));
        plan.err = pipes.err[1];
      } else {
        plan.err = pipes.out[1];
      }
      break;
    case Output::kDiscard:
      pipes.devNullOut = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
      if (pipes.devNullOut < 0) return fail(errnoError("open /dev/null", errno));
      plan.out = plan.err = pipes.devNullOut;
      break;
    case Output::kPassThrough:
      break;
  }

  std::vector<std::string> argStrings = buildArgs(cmd);
  std::vector<std::string> envStrings = buildEnv(cmd);
  auto argv = pointers(argStrings);
  auto envp = pointers(envStrings);
  plan.path = path->c_str();
  plan.argv = argv.data();
  plan.envp = envp.data();
  plan.dir = cmd.dir.empty() ? nullptr : cmd.dir.c_str();

  int link[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, link) != 0) {
    return fail(errnoError("socketpair", errno));
  }
  plan.link = link[1];
  pid_t pid = ::fork();
  if (pid == 0) guard::run(plan);
  int forkErrno = errno;
  ::close(link[1]);
  closeFd(pipes.out[1]);
  closeFd(pipes.err[1]);
  if (pid < 0) {
    ::close(link[0]);
    return fail("fork/exec " + *path + ": " + std::strerror(forkErrno));
  }
  ::setpgid(pid, pid);  // the guard does the same; whichever comes first
  if (tty >= 0) {
    gForegroundTty.store(tty);
    gForegroundGroup.store(pid);
  }

  Child child;
  child.state.reset(new ChildState());
  child.state->pid = pid;
  child.state->link = link[0];
  child.state->tty = tty;
  child.state->slot = addChildGroup(pid);
  child.program = cmd.program;
  child.dir = cmd.dir;
  std::swap(child.state->out, pipes.out[0]);
  std::swap(child.state->err, pipes.err[0]);
  return child;
}

struct Waited {
  int status = 0;
  bool startFailed = false;
  guard::Report report;
};

// Reads the child's captured output (into `out` and `err`, or nowhere when
// null) and the guard's report until the guard has ended, passing
// interrupting signals on and cancelling the child when `cancelFd` becomes
// readable; then reaps the guard.
Waited waitGuard(Child& child, std::string* out, std::string* err, WaitHandle cancelFd = kNoWaitHandle) {
  InterruptScope scope;
  guard::Report report;
  size_t reportBytes = 0;
  bool linkOpen = true;
  bool interruptSeen = false;
  bool cancelSeen = false;
  int64_t cancelAt = -1, killAt = -1, pipesUntil = -1;
  char buf[65536];
  int* outFd = &child.state->out;
  int* errFd = &child.state->err;

  auto pipeOpen = [](int* fd) { return *fd >= 0; };
  while (linkOpen || pipeOpen(outFd) || pipeOpen(errFd)) {
    pollfd fds[5];
    int n = 0, iLink = -1, iOut = -1, iErr = -1, iWake = -1, iCancel = -1;
    if (linkOpen) fds[iLink = n++] = {child.state->link, POLLIN, 0};
    if (pipeOpen(outFd)) fds[iOut = n++] = {*outFd, POLLIN, 0};
    if (pipeOpen(errFd)) fds[iErr = n++] = {*errFd, POLLIN, 0};
    if (!interruptSeen && interruptWaitHandle() >= 0) fds[iWake = n++] = {interruptWaitHandle(), POLLIN, 0};
    if (!cancelSeen && linkOpen && cancelFd >= 0) fds[iCancel = n++] = {cancelFd, POLLIN, 0};

    int64_t now = nowMillis();
    int64_t next = -1;
    for (int64_t t : {cancelAt, killAt, pipesUntil}) {
      if (t >= 0 && (next < 0 || t < next)) next = t;
    }
    int timeout = next < 0 ? -1 : static_cast<int>(std::max<int64_t>(0, next - now));
    if (::poll(fds, static_cast<nfds_t>(n), timeout) < 0 && errno != EINTR) break;

    if (iWake >= 0 && fds[iWake].revents != 0) {
      interruptSeen = true;
      // Normally the signal handler has passed it on already.
      if (child.state->slot < 0) ::kill(-child.state->pid, interrupted());
      cancelAt = nowMillis() + kGraceMillis;
    }
    if (iCancel >= 0 && fds[iCancel].revents != 0) {
      cancelSeen = true;
      cancel(child);
      // The guard ends the group; should it hang, the group is killed.
      cancelAt = -1;
      killAt = nowMillis() + 2 * static_cast<int64_t>(kGraceMillis);
    }
    if (iLink >= 0 && fds[iLink].revents != 0) {
      ssize_t r = ::read(child.state->link, reinterpret_cast<char*>(&report) + reportBytes,
                         reportBytes < sizeof report ? sizeof report - reportBytes : 1);
      if (r > 0 && reportBytes < sizeof report) {
        reportBytes += static_cast<size_t>(r);
      } else if (r == 0 || (r < 0 && errno != EINTR && errno != EAGAIN)) {
        linkOpen = false;
        // A descendant that left the group may still hold the pipes.
        pipesUntil = nowMillis() + kGraceMillis;
        cancelAt = killAt = -1;
      }
    }
    auto pump = [&](int idx, int* fd, std::string* dst) {
      if (idx < 0 || fds[idx].revents == 0) return;
      ssize_t r = ::read(*fd, buf, sizeof buf);
      if (r > 0) {
        if (dst != nullptr) dst->append(buf, static_cast<size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        closeFd(*fd);
      }
    };
    pump(iOut, outFd, out);
    pump(iErr, errFd, err);

    now = nowMillis();
    if (cancelAt >= 0 && now >= cancelAt) {
      cancel(child);
      cancelAt = -1;
      killAt = now + 2 * static_cast<int64_t>(kGraceMillis);
    }
    if (killAt >= 0 && now >= killAt) {
      ::kill(-child.state->pid, SIGKILL);
      killAt = -1;
    }
    if (pipesUntil >= 0 && now >= pipesUntil) {
      closeFd(*outFd);
      closeFd(*errFd);
    }
  }

  int status = 0;
  while (::waitpid(child.state->pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
    // The guard ended the group by force, itself included: the others got
    // SIGKILL at the same moment but may still be on their way out. They are
    // given a moment to go, so that nothing of the program outlives the wait.
    for (int i = 0; i < 400 && ::kill(-child.state->pid, 0) == 0; ++i) ::usleep(5000);
  }
  removeChildGroup(child.state->slot);
  if (child.state->tty >= 0) {
    gForegroundGroup.store(-1);
    gForegroundTty.store(-1);
    takeTerminalBack(child.state->tty);
  }
  closeFd(child.state->link);
  child.state->pid = -1;
  child.state->slot = -1;
  child.state->tty = -1;

  Waited w;
  w.status = status;  // the guard's own: killed when it had to end the group by force
  if (reportBytes == sizeof report) {
    w.report = report;
    if (report.kind == guard::kStartFailed) w.startFailed = true;
    if (report.kind == guard::kEnded) w.status = report.value;
  }
  return w;
}

Error startError(const std::string& program, const guard::Report& report, const std::filesystem::path& dir) {
  if (report.stage == guard::kChdir) return errnoError("chdir " + dir.string(), report.value);
  auto path = lookPath(program);
  return makeError("fork/exec " + (path ? *path : program) + ": " + std::strerror(report.value));
}

}  // namespace

Result<std::string> lookPath(const std::string& program) {
  if (program.find('/') != std::string::npos) {
    if (isExecutableFile(program)) return program;
    return fail("exec: \"" + program + "\": " + std::strerror(errno != 0 ? errno : ENOENT),
                ErrorKind::kNotFound);
  }
  const char* pathEnv = std::getenv("PATH");
  std::string_view rest = pathEnv != nullptr ? pathEnv : "";
  while (true) {
    size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + program;
    if (isExecutableFile(candidate)) return candidate;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return fail("exec: \"" + program + "\": executable file not found in $PATH", ErrorKind::kNotFound);
}

Result<Child> start(const Command& cmd) {
  Pipes pipes;
  return spawn(cmd, pipes);
}

tl::expected<Finished, RunFailure> finish(Child& child, const CancelRequest* cancelRequest) {
  if (!child.running()) return tl::unexpected(RunFailure{makeError("wait: no child"), {}});
  Finished result;
  const WaitHandle cancelFd = cancelRequest != nullptr ? waitHandle(*cancelRequest) : kNoWaitHandle;
  Waited w = waitGuard(child, &result.out, &result.err, cancelFd);
  if (w.startFailed) return tl::unexpected(RunFailure{startError(child.program, w.report, child.dir), {}});
  result.exitStatus = statusCode(w.status);
  if (!(WIFEXITED(w.status) && WEXITSTATUS(w.status) == 0)) {
    return tl::unexpected(RunFailure{statusError(w.status), std::move(result)});
  }
  return result;
}

Status wait(Child& child) {
  if (!child.running()) return fail("wait: no child");
  Waited w = waitGuard(child, nullptr, nullptr);
  if (w.startFailed) return fail(makeError(std::string("fork/exec: ") + std::strerror(w.report.value)));
  if (WIFEXITED(w.status) && WEXITSTATUS(w.status) == 0) return {};
  return fail(statusError(w.status));
}

void cancel(const Child& child) {
  if (child.running() && child.state->link >= 0) ::shutdown(child.state->link, SHUT_WR);
}

void deleteChildState(ChildState* state) noexcept { delete state; }

bool Child::running() const { return state != nullptr && state->pid > 0; }

Status startDetached(const Command& cmd) {
  auto path = lookPath(cmd.program);
  if (!path) return fail(path.error());
  int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devNull < 0) return fail(errnoError("open /dev/null", errno));
  std::vector<std::string> argStrings = buildArgs(cmd);
  std::vector<std::string> envStrings = buildEnv(cmd);
  auto argv = pointers(argStrings);
  auto envp = pointers(envStrings);
  const char* dir = cmd.dir.empty() ? nullptr : cmd.dir.c_str();

  // Forked copy of a program with threads: system calls only. The middle
  // process ends at once, so the program belongs to init and is reaped there.
  pid_t middle = ::fork();
  if (middle == 0) {
    ::setsid();
    if (::fork() != 0) ::_exit(0);
    guard::defaultSignals();
    for (int fd = 0; fd <= 2; ++fd) ::dup2(devNull, fd);
    if (dir != nullptr && ::chdir(dir) != 0) ::_exit(127);
    ::execve(path->c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  int forkErrno = errno;
  ::close(devNull);
  if (middle < 0) return fail("fork/exec " + *path + ": " + std::strerror(forkErrno));
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  return {};
}

}  // namespace tavik::sys
