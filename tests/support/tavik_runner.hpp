#pragma once
// Runs the built tavik binary (or any program) in a folder and collects its
// exit status and both output streams.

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
};

// Runs `program` with `args`; waits for it. Aborts the test on a spawn failure.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options = {});
// Runs the tavik binary under test.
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
