#pragma once
// The environment of the programs a test starts, and the one way a test runs
// the tavik binary (through pipes or on a pseudo-terminal) in a folder with
// such an environment.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/pty_session.hpp"
#include "support/tavik_runner.hpp"

namespace tavik::test {

namespace fs = std::filesystem;

// What a child's environment changes from the test's own: variables set
// (or overridden) and variables removed.
struct ChildEnvironment {
  std::map<std::string, std::string> set;
  std::vector<std::string> unset;
};

// The environment of a child that must not depend on the developer's: no
// credential store (no session bus address, no display to start one from,
// `runtimeDir` as an empty runtime folder), no credentials (production ones
// included), domain suffix or
// colour choice from the developer's environment, loopback never through a
// proxy, and npm with the shared cache of the test projects (behind the
// developer's proxy, if any). The tavik binary run through runTavik starts
// from the minimal environment anyway; on a pseudo-terminal it starts from
// the test process's, less what this removes.
ChildEnvironment isolatedEnvironment(const fs::path& runtimeDir);

// What a command asks on a terminal once no credential store took a password.
inline constexpr const char* kKeepInDotenv = "パスワードをプロジェクトの .env に保存しますか?";

RunOptions runOptions(const fs::path& dir, const ChildEnvironment& env);
PtyOptions ptyOptions(const fs::path& dir, const ChildEnvironment& env, int rows = 24, int cols = 100);

// The tavik binary run in `dir` with `env`, through pipes or on a
// pseudo-terminal of the given size.
RunResult tavik(const fs::path& dir, const ChildEnvironment& env, const std::vector<std::string>& args);
std::unique_ptr<PtySession> tavikOnTerminal(const fs::path& dir, const ChildEnvironment& env,
                                            const std::vector<std::string>& args, int rows = 24,
                                            int cols = 100);

}  // namespace tavik::test
