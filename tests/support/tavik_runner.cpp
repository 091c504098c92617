/*
 * run builds the child's environment from a base map, the options' unsets and then their
 * overrides, spawns the program with stdin, stdout and stderr on pipes, and polls until both
 * outputs reach end of file and the input is written or refused. runProgram bases the environment
 * on this process's own, runTavik by default on a minimal one under a fresh home. TempDir owns a
 * folder that is removed with its contents on destruction.
 */
#include "support/tavik_runner.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tavik::test {

namespace {

// Entries without '=' are skipped; for a repeated name the later entry wins.
std::map<std::string, std::string> inheritedEnvironment() {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv(*e);
    auto eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  return env;
}

RunResult run(const std::string& program, const std::vector<std::string>& args, const RunOptions& options,
              std::map<std::string, std::string> env) {
  // Unsets come first, so a name both unset and set in the options ends up set.
  for (const auto& k : options.unsetEnv) env.erase(k);
  for (const auto& [k, v] : options.env) env[k] = v;
  std::vector<std::string> envStrings;
  // std::map orders the variables by name; envStrings must outlive envp, whose pointers point into
  // it.
  for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  int in[2], out[2], err[2];
  // O_CLOEXEC keeps the parent's pipe ends out of the child; the dup2 actions give the child
  // descriptors 0 to 2 without the flag.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  if (!options.dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, options.dir.c_str());
  pid_t pid = -1;
  // A program name with a slash is used as a path; otherwise posix_spawnp searches PATH.
  int rc = program.find('/') != std::string::npos
               ? posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data())
               : posix_spawnp(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // The parent closes the child's ends, otherwise the output pipes would never report end of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (rc != 0) throw std::runtime_error("spawn failed: " + program);

  RunResult result;
  size_t written = 0;
  int inFd = in[1];
  // Without input text stdin is closed at once, so the child reads end of file; with text, writes
  // are non-blocking so a full pipe cannot stall the reading of the outputs.
  if (options.stdinText.empty()) {
    close(inFd);
    inFd = -1;
  } else {
    fcntl(inFd, F_SETFL, O_NONBLOCK);
  }
  int fds[2] = {out[0], err[0]};
  std::string* dst[2] = {&result.out, &result.err};
  while (fds[0] >= 0 || fds[1] >= 0 || inFd >= 0) {
    pollfd p[3];
    int n = 0;
    // map ties each poll slot to 0 for stdout, 1 for stderr or 2 for stdin, since closed
    // descriptors drop out of the array.
    int map[3];
    for (int i = 0; i < 2; ++i) {
      if (fds[i] >= 0) {
        map[n] = i;
        p[n++] = {fds[i], POLLIN, 0};
      }
    }
    if (inFd >= 0) {
      map[n] = 2;
      p[n++] = {inFd, POLLOUT, 0};
    }
    if (poll(p, static_cast<nfds_t>(n), -1) < 0) continue;
    for (int k = 0; k < n; ++k) {
      if (p[k].revents == 0) continue;
      if (map[k] == 2) {
        // A program that exits without reading its input must not end the
        // test with SIGPIPE: the signal is held back for this one write
        // (children started later keep the default) and taken if raised.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        sigset_t previous;
        pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
        ssize_t w = write(inFd, options.stdinText.data() + written, options.stdinText.size() - written);
        if (w < 0 && errno == EPIPE) {
          const timespec noWait{};
          (void)sigtimedwait(&pipeSignal, nullptr, &noWait);
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        if (w > 0) written += static_cast<size_t>(w);
        // A write error, EPIPE included, ends the input early and the rest of the text is dropped.
        if (w < 0 || written == options.stdinText.size()) {
          close(inFd);
          inFd = -1;
        }
        continue;
      }
      char buf[65536];
      ssize_t r = read(fds[map[k]], buf, sizeof buf);
      if (r > 0) {
        dst[map[k]]->append(buf, static_cast<size_t>(r));
      } else {
        close(fds[map[k]]);
        fds[map[k]] = -1;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A program killed by a signal reports 128 plus the signal number, as shells do; for example
  // SIGKILL gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace

// PATH comes from this process with a fallback; the XDG folders are created under home, and the
// runtime folder is made owner-only (0700).
std::map<std::string, std::string> minimalEnvironment(const fs::path& home) {
  const char* path = std::getenv("PATH");
  std::map<std::string, std::string> env = {
      {"PATH", path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin"},
      {"HOME", home.string()},
      {"XDG_CONFIG_HOME", (home / ".config").string()},
      {"XDG_CACHE_HOME", (home / ".cache").string()},
      {"XDG_DATA_HOME", (home / ".local/share").string()},
      {"XDG_STATE_HOME", (home / ".local/state").string()},
      {"XDG_RUNTIME_DIR", (home / "runtime").string()},
      {"LANG", "C.UTF-8"},
      {"TERM", "dumb"},
  };
  for (const char* folder : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
    fs::create_directories(env[folder]);
  }
  fs::create_directories(env["XDG_RUNTIME_DIR"]);
  fs::permissions(env["XDG_RUNTIME_DIR"], fs::perms::owner_all);
  return env;
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options) {
  return run(program, args, options, inheritedEnvironment());
}

RunResult runProgramWithEnvironment(const std::string& program, const std::vector<std::string>& args,
                                    std::map<std::string, std::string> environment,
                                    const RunOptions& options) {
  return run(program, args, options, std::move(environment));
}

RunResult runTavik(const std::vector<std::string>& args, const RunOptions& options) {
  // With inheritEnvironment the test's own environment is used; otherwise the temporary home lives
  // only for this run and is removed once it returns.
  if (options.inheritEnvironment) return runProgram(TAVIK_BINARY, args, options);
  TempDir home;
  return run(TAVIK_BINARY, args, options, minimalEnvironment(home.path));
}

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "tavik-test-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place; canonical then resolves symbolic links in the folder's
  // path.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path = fs::canonical(tmpl);
}

TempDir::~TempDir() {
  // Errors go to ec and are ignored, so filesystem errors do not make the destructor throw.
  std::error_code ec;
  // Make everything removable first (tests may drop permissions).
  for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path, ec);
}

fs::path TempDir::write(const std::string& relative, const std::string& content) const {
  fs::path p = path / relative;
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f << content;
  return p;
}

std::string TempDir::read(const std::string& relative) const { return readText(path / relative); }

// A missing file reads as an empty string.
std::string readText(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace tavik::test
