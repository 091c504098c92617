// The console tavik.exe shares with the shell that started it: whatever way
// the tool ends, the console's input and output modes and its output code
// page are as they were before. A probe (a helper of windows_process_test,
// built beside tavik.exe) starts the tool on wine's console inside tmux, ends
// it the way a case says and shows the modes before and after.

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>

#include "wine/wine_support.hpp"

namespace tavik::test::wine {
namespace {

struct Modes {
  std::string before;
  std::string after;
  std::string status;
};

// Runs the probe; the modes it reported, or a test failure.
std::optional<Modes> probe(const std::string& how, const std::vector<std::string>& args,
                           const fs::path& dir) {
  const fs::path program = windowsTavik().parent_path() / "windows_process_test.exe";
  if (!fs::exists(program)) return std::nullopt;
  std::vector<std::string> all{"console-modes", how, windowsPath(windowsTavik())};
  all.insert(all.end(), args.begin(), args.end());
  TmuxConsole console(program.string(), all, dir);
  EXPECT_EQ(console.finish(), 0) << console.text();
  const std::string text = console.text();
  std::smatch m;
  const std::regex line(
      R"(modes (in=\S+ out=\S+ err=\S+ cp=\d+) -> (in=\S+ out=\S+ err=\S+ cp=\d+) status=(\w+))");
  if (!std::regex_search(text, m, line)) {
    ADD_FAILURE() << "no modes shown:\n" << text;
    return std::nullopt;
  }
  return Modes{m[1], m[2], m[3]};
}

TEST(WineConsoleModes, PutBackOnEveryWayOutTheToolControls) {
  if (!fs::exists(windowsTavik().parent_path() / "windows_process_test.exe")) {
    GTEST_SKIP() << "windows_process_test.exe is not built beside tavik.exe";
  }
  struct Case {
    std::string how;
    std::vector<std::string> args;
    std::string status;  // the tool's exit code, hexadecimal; empty: not held to one
  };
  // Ctrl+Break cannot be shown: wine passes only Ctrl+C events on to a
  // program's control handlers. It takes the same way out as the Ctrl+C
  // event.
  const std::vector<Case> cases = {
      // An error before any question: only the output side was changed.
      {"wait", {"config"}, "1"},
      // Ctrl+C typed at a question in raw mode: the user's abort, status 0.
      {"key", {"init"}, "0"},
      // The console's Ctrl+C event at a question: the control handler's way
      // out. (wine ends the process with 0 there, Windows with 0xC000013A.)
      {"ctrl-c-event", {"init"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    TempDir dir;
    auto modes = probe(c.how, c.args, dir.path);
    if (!modes) continue;
    EXPECT_EQ(modes->after, modes->before);
    if (!c.status.empty()) EXPECT_EQ(modes->status, c.status);
  }
}

// Ended outright, the tool runs nothing more: the console keeps the raw
// input of the open question (no line input, no echo), the escape
// sequences and the UTF-8 code page until the next program sets its own.
// (wine's cmd.exe then reads its next command without echo; Windows' cmd.exe
// sets its own input mode before it reads.)
TEST(WineConsoleModes, AKilledToolLeavesTheQuestionsRawInput) {
  if (!fs::exists(windowsTavik().parent_path() / "windows_process_test.exe")) {
    GTEST_SKIP() << "windows_process_test.exe is not built beside tavik.exe";
  }
  TempDir dir;
  auto modes = probe("kill", {"init"}, dir.path);
  ASSERT_TRUE(modes.has_value());
  // "in=<hex> ...": line input (2) and echo (4) are off.
  const unsigned long in = std::stoul(modes->after.substr(3), nullptr, 16);
  EXPECT_EQ(in & 0x6UL, 0UL) << modes->after;
}

}  // namespace
}  // namespace tavik::test::wine
