#pragma once
// A long-running program for a test (a dev server, a small web server): its
// own process group, both output streams into a log file, and the whole group
// ended when the object goes.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tavik::test {

struct BackgroundProcess {
  // Starts `program` with `args` in `dir`, with `env` added to the
  // environment; output goes to `log`. `pid` stays -1 when it did not start.
  BackgroundProcess(const std::string& program, const std::vector<std::string>& args,
                    const std::filesystem::path& dir,
                    const std::vector<std::pair<std::string, std::string>>& env, std::filesystem::path log);
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  // Ends the process group (SIGTERM, then SIGKILL after a grace period) and waits.
  void stop();
  // True while the program runs.
  bool running();
  std::string logText() const;

  int pid = -1;
  std::filesystem::path log;
};

}  // namespace tavik::test
