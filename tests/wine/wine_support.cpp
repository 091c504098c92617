#include "wine/wine_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "support/quiet_npm.hpp"

namespace tavik::test::wine {

fs::path windowsTavik() { return TAVIK_WINDOWS_EXE; }
fs::path wineProgram() { return TAVIK_WINE_PROGRAM; }
fs::path winePrefix() { return TAVIK_WINE_PREFIX; }

std::map<std::string, std::string> wineEnvironment(const fs::path& home) {
  auto env = minimalEnvironment(home);
  env["WINEPREFIX"] = winePrefix().string();
  env["WINEDEBUG"] = "-all";
  env["WINEDLLOVERRIDES"] = "mscoree,mshtml=";
  env.erase("DISPLAY");
  env.erase("WAYLAND_DISPLAY");
  return env;
}

void ensurePrefix() {
  fs::create_directories(winePrefix().parent_path());
  const fs::path lockPath = winePrefix().string() + ".lock";
  int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot open " + lockPath.string());
  ::flock(fd, LOCK_EX);
  if (!fs::exists(winePrefix() / "system.reg")) {
    TempDir home;
    const auto env = wineEnvironment(home.path);
    RunResult made = runProgramWithEnvironment(wineProgram().string(), {"wineboot", "--init"}, env);
    runProgramWithEnvironment("wineserver", {"--wait"}, env);
    if (made.status != 0 || !fs::exists(winePrefix() / "system.reg")) {
      ::close(fd);
      throw std::runtime_error("wineboot failed (" + std::to_string(made.status) + "): " + made.err);
    }
  }
  const fs::path windows10 = winePrefix() / ".windows10";
  if (!fs::exists(windows10)) {
    TempDir home;
    const auto env = wineEnvironment(home.path);
    RunResult set = runProgramWithEnvironment(
        wineProgram().string(), {"reg", "add", "HKCU\\Software\\Wine", "/v", "Version", "/d", "win10", "/f"},
        env);
    runProgramWithEnvironment("wineserver", {"--wait"}, env);
    if (set.status != 0) {
      ::close(fd);
      throw std::runtime_error("cannot set the prefix to Windows 10: " + set.out + set.err);
    }
    std::ofstream(windows10).put('\n');
  }
  ::close(fd);
}

std::string windowsPath(const fs::path& linuxPath) {
  std::string out = "Z:";
  for (char c : fs::absolute(linuxPath).string()) out += c == '/' ? '\\' : c;
  return out;
}

RunResult runWindowsProgram(const std::string& program, const std::vector<std::string>& args,
                            const RunOptions& options) {
  ensurePrefix();
  TempDir home;
  std::vector<std::string> wineArgs{program};
  wineArgs.insert(wineArgs.end(), args.begin(), args.end());
  // Nothing of the test process's own environment reaches the program but
  // PATH (which wine itself needs).
  return runProgramWithEnvironment(wineProgram().string(), wineArgs, wineEnvironment(home.path), options);
}

RunResult runWindowsTavik(const std::vector<std::string>& args, const RunOptions& options) {
  return runWindowsProgram(windowsTavik().string(), args, options);
}

namespace {

std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

TmuxConsole::TmuxConsole(const std::string& program, const std::vector<std::string>& args,
                         const fs::path& dir, const std::map<std::string, std::string>& env, int cols,
                         int rows) {
  ensurePrefix();
  auto all = wineEnvironment(home.path);
  all["TERM"] = "screen";
  for (const auto& [k, v] : env) all[k] = v;
  // The command runs under `env -i`: nothing of the tmux server's own
  // environment reaches wine. Its status lands in a file once it ends.
  std::string command = "cd " + shellQuoted(dir.string()) + " && env -i";
  for (const auto& [k, v] : all) command += " " + shellQuoted(k + "=" + v);
  command += " " + shellQuoted(wineProgram().string()) + " " + shellQuoted(program);
  for (const auto& a : args) command += " " + shellQuoted(a);
  command += "; echo $? > " + shellQuoted((control.path / "status").string()) + "; sleep 600";
  const RunResult started =
      runProgram("tmux", {"-S", (control.path / "socket").string(), "-f", "/dev/null", "new-session", "-d",
                          "-x", std::to_string(cols), "-y", std::to_string(rows), "sh", "-c", command});
  if (started.status != 0) throw std::runtime_error("tmux failed: " + started.err);
  runProgram("tmux",
             {"-S", (control.path / "socket").string(), "set-option", "-g", "history-limit", "10000"});
}

TmuxConsole::~TmuxConsole() { runProgram("tmux", {"-S", (control.path / "socket").string(), "kill-server"}); }

std::string TmuxConsole::text() const {
  return runProgram("tmux", {"-S", (control.path / "socket").string(), "capture-pane", "-p", "-J", "-S", "-"})
      .out;
}

bool TmuxConsole::expect(const std::string& wanted, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (text().find(wanted) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ADD_FAILURE() << "not on the console: " << wanted << "\n---\n" << text();
  return false;
}

void TmuxConsole::send(const std::vector<std::string>& keys) {
  sentAt = text();
  for (const auto& key : keys) {
    std::vector<std::string> args{"-S", (control.path / "socket").string(), "send-keys"};
    if (!key.empty() && key.front() == '=') {
      args.insert(args.end(), {"-l", key.substr(1)});
    } else {
      args.push_back(key);
    }
    runProgram("tmux", args);
    // wine reads the terminal in its own time; keys sent too closely may
    // arrive as one escape sequence.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
}

namespace {

size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

}  // namespace

void TmuxConsole::answer(const std::string& title, const std::vector<std::string>& keys) {
  const size_t before = occurrences(sentAt, title);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (occurrences(text(), title) <= before) {
    if (std::chrono::steady_clock::now() > end) {
      ADD_FAILURE() << "question not asked: " << title << "\n---\n" << text();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // The form is drawn whole before it reads.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  send(keys);
}

int TmuxConsole::finish(std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  const fs::path status = control.path / "status";
  while (std::chrono::steady_clock::now() < end) {
    std::ifstream in(status);
    int code = -1;
    if (in >> code) return code;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return -1;
}

fs::path windowsNode() {
  const fs::path script = fs::path(TAVIK_SOURCE_DIR) / "tests" / "wine" / "windows-node.sh";
  RunResult made = runProgram(script.string(), {(fs::path(TAVIK_BUILD_DIR) / "windows-node").string()});
  std::string folder = made.out;
  while (!folder.empty() && folder.back() == '\n') folder.pop_back();
  folder = folder.substr(folder.rfind('\n') + 1);
  if (made.status != 0 || folder.empty() || !fs::exists(fs::path(folder) / "node.exe")) {
    throw std::runtime_error("windows-node.sh failed (" + std::to_string(made.status) + "): " + made.err);
  }
  return folder;
}

std::map<std::string, std::string> windowsNodeEnvironment() {
  const fs::path preload = fs::path(TAVIK_SOURCE_DIR) / "tests" / "wine" / "keepalive_after_connect.cjs";
  // Forward slashes: within NODE_OPTIONS' quotes a backslash escapes.
  std::string preloadPath = windowsPath(preload);
  std::replace(preloadPath.begin(), preloadPath.end(), '\\', '/');
  std::map<std::string, std::string> env{
      {"WINEPATH", windowsPath(windowsNode())},
      {"NODE_OPTIONS", "--require \"" + preloadPath + "\""},
      {"npm_config_cache", windowsPath(fs::path(TAVIK_BUILD_DIR) / "wine-npm-cache")},
  };
  for (const auto& [name, value] : kQuietNpm) env.emplace(name, value);
  // The registry as this machine reaches it: through its proxy, trusting the
  // extra CA its own Node.js trusts.
  for (const char* name :
       {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY"}) {
    if (const char* value = std::getenv(name)) env[name] = value;
  }
  if (const char* ca = std::getenv("NODE_EXTRA_CA_CERTS")) env["NODE_EXTRA_CA_CERTS"] = windowsPath(ca);
  return env;
}

fs::path standinNpx() { return fs::path(TAVIK_SOURCE_DIR) / "tests" / "wine" / "standin-npx"; }

std::vector<WindowsProcess> windowsProcesses() {
  // Lines such as " 00000120 3        \\_ 'node.exe'" ('=' marks winedbg).
  RunResult listed = runWindowsProgram("winedbg", {"--command", "info proc"});
  std::vector<WindowsProcess> found;
  std::istringstream lines(listed.out);
  for (std::string line; std::getline(lines, line);) {
    const auto open = line.find('\'');
    const auto close = line.rfind('\'');
    const auto id = line.find_first_of("0123456789abcdef");
    if (open == std::string::npos || close <= open || id > open) continue;
    found.push_back({line.substr(id, line.find(' ', id) - id), line.substr(open + 1, close - open - 1)});
  }
  return found;
}

}  // namespace tavik::test::wine
