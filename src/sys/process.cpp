#include "sys/process.hpp"

#include <cerrno>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tavik::sys {
namespace {

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::vector<std::string> buildEnv(const Command& cmd) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view kv(*e);
    bool overridden = false;
    for (const auto& [k, v] : cmd.env) {
      if (kv.size() > k.size() && kv.substr(0, k.size()) == k && kv[k.size()] == '=') {
        overridden = true;
        break;
      }
    }
    if (!overridden) env.emplace_back(kv);
  }
  for (const auto& [k, v] : cmd.env) env.push_back(k + "=" + v);
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

Error statusError(int status) {
  if (WIFEXITED(status)) return makeError("exit status " + std::to_string(WEXITSTATUS(status)));
  if (WIFSIGNALED(status)) {
    int sig = WTERMSIG(status);
    const char* name = sig == SIGKILL ? "killed" : ::strsignal(sig);
    return makeError(std::string("signal: ") + (name != nullptr ? name : std::to_string(sig).c_str()));
  }
  return makeError("exit status unknown");
}

int statusCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

struct Pipes {
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
};

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

Result<pid_t> spawn(const Command& cmd, Pipes& pipes) {
  auto path = lookPath(cmd.program);
  if (!path) return fail(path.error());
  if (!cmd.dir.empty()) {
    struct stat st {};
    if (::stat(cmd.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return fail("chdir " + cmd.dir + ": " + std::strerror(errno != 0 ? errno : ENOTDIR));
    }
  }

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (!cmd.inheritStdin) posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  switch (cmd.output) {
    case Output::Capture:
    case Output::Combined:
      if (::pipe2(pipes.out, O_CLOEXEC) != 0) return fail(errnoError("pipe", errno));
      posix_spawn_file_actions_adddup2(&fa, pipes.out[1], 1);
      if (cmd.output == Output::Capture) {
        if (::pipe2(pipes.err, O_CLOEXEC) != 0) return fail(errnoError("pipe", errno));
        posix_spawn_file_actions_adddup2(&fa, pipes.err[1], 2);
      } else {
        posix_spawn_file_actions_adddup2(&fa, pipes.out[1], 2);
      }
      break;
    case Output::Discard:
      posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
      break;
    case Output::PassThrough:
      break;
  }
  if (!cmd.dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, cmd.dir.c_str());

  // The child starts with default signal handling and an empty mask, whatever
  // this process has set up.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> argStrings;
  argStrings.push_back(cmd.program);
  argStrings.insert(argStrings.end(), cmd.args.begin(), cmd.args.end());
  std::vector<std::string> envStrings = buildEnv(cmd);
  auto argv = pointers(argStrings);
  auto envp = pointers(envStrings);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, path->c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  closeFd(pipes.out[1]);
  closeFd(pipes.err[1]);
  if (rc != 0) {
    closeFd(pipes.out[0]);
    closeFd(pipes.err[0]);
    return fail("fork/exec " + *path + ": " + std::strerror(rc));
  }
  return pid;
}

// Reads both pipes until they close.
void drain(Pipes& pipes, std::string& out, std::string& err) {
  char buf[65536];
  while (pipes.out[0] >= 0 || pipes.err[0] >= 0) {
    pollfd fds[2];
    int n = 0;
    int idxOut = -1, idxErr = -1;
    if (pipes.out[0] >= 0) {
      idxOut = n;
      fds[n++] = {pipes.out[0], POLLIN, 0};
    }
    if (pipes.err[0] >= 0) {
      idxErr = n;
      fds[n++] = {pipes.err[0], POLLIN, 0};
    }
    if (::poll(fds, static_cast<nfds_t>(n), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    auto pump = [&](int idx, int& fd, std::string& dst) {
      if (idx < 0 || fds[idx].revents == 0) return;
      ssize_t r = ::read(fd, buf, sizeof buf);
      if (r > 0) {
        dst.append(buf, static_cast<size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        closeFd(fd);
      }
    };
    pump(idxOut, pipes.out[0], out);
    pump(idxErr, pipes.err[0], err);
  }
}

int waitPid(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

}  // namespace

Result<std::string> lookPath(const std::string& program) {
  if (program.find('/') != std::string::npos) {
    if (isExecutableFile(program)) return program;
    return fail("exec: \"" + program + "\": " + std::strerror(errno != 0 ? errno : ENOENT),
                ErrorKind::NotFound);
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
  return fail("exec: \"" + program + "\": executable file not found in $PATH", ErrorKind::NotFound);
}

tl::expected<Finished, RunFailure> run(const Command& cmd) {
  Pipes pipes;
  auto pid = spawn(cmd, pipes);
  if (!pid) return tl::unexpected(RunFailure{pid.error(), {}});
  Finished result;
  drain(pipes, result.out, result.err);
  int status = waitPid(*pid);
  result.exitStatus = statusCode(status);
  if (status == -1) return tl::unexpected(RunFailure{errnoError("wait", errno), std::move(result)});
  if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
    return tl::unexpected(RunFailure{statusError(status), std::move(result)});
  }
  return result;
}

Result<Child> start(const Command& cmd) {
  Command c = cmd;
  if (c.output == Output::Capture || c.output == Output::Combined) c.output = Output::PassThrough;
  Pipes pipes;
  auto pid = spawn(c, pipes);
  if (!pid) return fail(pid.error());
  return Child{*pid};
}

Status wait(Child& child) {
  if (child.pid <= 0) return fail("wait: no child");
  int status = waitPid(child.pid);
  if (status == -1) return fail(errnoError("wait", errno));
  child.pid = -1;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  return fail(statusError(status));
}

void kill(const Child& child, int sig) {
  if (child.pid > 0) ::kill(child.pid, sig);
}

}  // namespace tavik::sys
