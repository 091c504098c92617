// Children of the tool never outlive it: signals to the tool alone, the
// tool's death, programs that leave others running, and a child that is
// given the terminal.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/process_watch.hpp"
#include "support/pty_session.hpp"
#include "support/tavik_runner.hpp"

namespace tavik::test {
namespace {

using namespace std::chrono_literals;

// A program that starts a grandchild and waits: the shell's and the
// grandchild's process IDs go into files of `dir`.
std::string childWithGrandchild(const fs::path& dir, const std::string& traps = "") {
  return traps + "sleep 300 & echo $! > " + (dir / "grandchild.pid").string() + "; echo $$ > " +
         (dir / "child.pid").string() + "; wait";
}

struct SignalCase {
  const char* name;
  int sig;
  const char* traps;  // shell traps of the child
};

class SignalToTheTool : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalToTheTool, LeavesNeitherChildNorGrandchild) {
  const SignalCase& c = GetParam();
  TempDir dir;
  Launched tool(RUN_TOOL_BINARY, {"--", "sh", "-c", childWithGrandchild(dir.path, c.traps)}, dir.path,
                dir.path / "tool.log");
  ASSERT_GT(tool.pid, 0);
  const pid_t child = waitForPidFile(dir.path / "child.pid");
  const pid_t grandchild = waitForPidFile(dir.path / "grandchild.pid");
  ASSERT_GT(child, 0) << tool.log();
  ASSERT_GT(grandchild, 0) << tool.log();

  ASSERT_EQ(::kill(tool.pid, c.sig), 0);  // the tool alone, not its group
  auto status = tool.waitFor(20s);
  ASSERT_TRUE(status.has_value()) << "the tool did not end: " << tool.log();
  // The tool ends by the signal it got, once its children are gone.
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.sig) << *status << "\n" << tool.log();
  EXPECT_TRUE(processGone(child, 10s)) << "child " << child << " remains";
  EXPECT_TRUE(processGone(grandchild, 10s)) << "grandchild " << grandchild << " remains";
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalToTheTool,
    ::testing::Values(SignalCase{"Sigterm", SIGTERM, ""}, SignalCase{"Sigint", SIGINT, ""},
                      SignalCase{"Sighup", SIGHUP, ""},
                      // The tool cannot catch SIGKILL: its guard ends the group.
                      SignalCase{"Sigkill", SIGKILL, ""},
                      // A child that ignores the signals is ended by force after the grace periods.
                      SignalCase{"SigtermIgnoredByTheChild", SIGTERM, "trap '' TERM INT HUP; "}),
    [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

TEST(ProcessTree, ForegroundChildReadsTheTerminalAndCtrlCReachesBoth) {
  TempDir dir;
  // The child reads a line from the terminal, then counts Ctrl+C until it
  // has one, waits a little for any further one, and ends with status 5.
  PtySession pty(RUN_TOOL_BINARY,
                 {"--foreground", "--", "sh", "-c",
                  "read x; echo \"child got $x\"; n=0; trap 'n=$((n+1))' INT; "
                  "while [ $n -lt 1 ]; do sleep 0.1; done; sleep 0.5; echo \"child interrupts: $n\"; exit 5"},
                 PtyOptions{.dir = dir.path.string()});
  pty.send("hello\r");
  ASSERT_TRUE(pty.expect("child got hello")) << pty.plainOutput();
  std::this_thread::sleep_for(300ms);
  pty.send(PtySession::kCtrlC);
  // The child got Ctrl+C once: the tool, told of it as well, did not pass it back.
  ASSERT_TRUE(pty.expect("child interrupts: 1")) << pty.plainOutput();
  ASSERT_TRUE(pty.expect("RESULT: exit status 5")) << pty.plainOutput();
  ASSERT_TRUE(pty.expect("TOOL SIGNAL: " + std::to_string(SIGINT))) << pty.plainOutput();
  // The tool has the terminal back, so it can read from it without being stopped.
  ASSERT_TRUE(pty.expect("FOREGROUND: yes")) << pty.plainOutput();
  pty.send("back\r");
  ASSERT_TRUE(pty.expect("LINE: back")) << pty.plainOutput();
  EXPECT_EQ(pty.wait(), 1);
}

// A child that Ctrl+C ends at once: the tool hears of the Ctrl+C all the
// same, however the child's end and the guard's wait fall. Repeated, since
// the two race.
TEST(ProcessTree, CtrlCThatEndsTheForegroundChildAtOnceReachesTheTool) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    TempDir dir;
    PtySession pty(RUN_TOOL_BINARY, {"--foreground", "--", "sh", "-c", "echo ready; exec sleep 30"},
                   PtyOptions{.dir = dir.path.string()});
    ASSERT_TRUE(pty.expect("ready")) << pty.plainOutput();
    pty.send(PtySession::kCtrlC);
    ASSERT_TRUE(pty.expect("TOOL SIGNAL: " + std::to_string(SIGINT))) << pty.plainOutput();
    ASSERT_TRUE(pty.expect("FOREGROUND: yes")) << pty.plainOutput();
    pty.send("back\r");
    ASSERT_TRUE(pty.expect("LINE: back")) << pty.plainOutput();
    pty.wait();
  }
}

TEST(ProcessTree, BackgroundChildGetsCtrlCThroughTheTool) {
  TempDir dir;
  PtySession pty(RUN_TOOL_BINARY, {"--", "sh", "-c", childWithGrandchild(dir.path, "trap 'exit 5' INT; ")},
                 PtyOptions{.dir = dir.path.string()});
  const pid_t child = waitForPidFile(dir.path / "child.pid");
  const pid_t grandchild = waitForPidFile(dir.path / "grandchild.pid");
  ASSERT_GT(grandchild, 0) << pty.plainOutput();
  pty.send(PtySession::kCtrlC);
  // The tool gets Ctrl+C, passes it on, and then ends by it.
  EXPECT_EQ(pty.wait(), 128 + SIGINT) << pty.plainOutput();
  EXPECT_TRUE(processGone(child, 10s));
  EXPECT_TRUE(processGone(grandchild, 10s));
}

}  // namespace
}  // namespace tavik::test
