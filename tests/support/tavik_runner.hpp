#pragma once
// Runs the built tavik binary (or any program) in a folder and collects its
// exit status and both output streams.
//
// Other programs start from the test process's environment. The tavik binary
// starts from a minimal, fixed one (minimalEnvironment) with a private home
// folder of its own for the run, so that nothing of the developer's shell
// (credentials, TAVIK_* settings, a CA bundle, npm settings, a proxy, a
// running credential store) reaches it unless the test passes it in `env`.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tavik::test {

namespace fs = std::filesystem;

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

struct RunOptions {
  fs::path dir;                            // working directory; empty: current
  std::map<std::string, std::string> env;  // set (overrides) in the child
  std::vector<std::string> unsetEnv;       // removed from the child's environment
  std::string stdinText;                   // given on standard input
  // runTavik only: start from the test process's whole environment instead
  // of the minimal one (for the few tests that need a credential store or
  // other parts of the developer's set-up).
  bool inheritEnvironment = false;
};

// The environment the tavik binary starts from: PATH of the test process,
// HOME `home` with the XDG folders inside it (XDG_RUNTIME_DIR an empty folder,
// so no credential store is found), LANG C.UTF-8 and TERM dumb. The folders
// are created.
std::map<std::string, std::string> minimalEnvironment(const fs::path& home);

// Runs `program` with `args`; waits for it. Aborts the test on a spawn failure.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options = {});
// Runs `program` with exactly `environment` (changed by `options.env` and
// `options.unsetEnv`); `options.inheritEnvironment` is not looked at.
RunResult runProgramWithEnvironment(const std::string& program, const std::vector<std::string>& args,
                                    std::map<std::string, std::string> environment,
                                    const RunOptions& options = {});
// Runs the tavik binary under test in the minimal environment (with a fresh
// home folder removed afterwards) changed by `options.env` and
// `options.unsetEnv`, or in the test process's environment changed so with
// `options.inheritEnvironment`.
RunResult runTavik(const std::vector<std::string>& args, const RunOptions& options = {});

// A fresh temporary folder, removed with its contents at the end of its scope.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  fs::path path;
  // Writes a file (parents created) and returns its path.
  fs::path write(const std::string& relative, const std::string& content) const;
  std::string read(const std::string& relative) const;
};

std::string readText(const fs::path& path);

}  // namespace tavik::test
