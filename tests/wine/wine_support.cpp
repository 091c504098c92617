#include "wine/wine_support.hpp"

#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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

}  // namespace tavik::test::wine
