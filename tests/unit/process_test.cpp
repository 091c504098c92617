/*
 * Checks the process layer: run executes a Command and returns its captured output, or on failure
 * an error that still carries the output so far. start, kill and wait handle a child that keeps
 * running. A Command holds the program, its arguments, working directory, environment, an output
 * mode and a flag, and sh builds one that passes a script to sh -c with capture on.
 */
#include <gtest/gtest.h>

#include "support/tavik_runner.hpp"
#include "sys/process.hpp"

namespace tavik::sys {
namespace {

Command sh(const std::string& script) { return Command{"sh", {"-c", script}, "", {}, Output::Capture, false}; }

TEST(Process, CapturesBothStreamsSeparately) {
  auto r = run(sh("echo out; echo err >&2"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "out\n");
  EXPECT_EQ(r->err, "err\n");
}

TEST(Process, CombinedCaptureKeepsOrder) {
  Command c = sh("echo one; echo two >&2; echo three");
  c.output = Output::Combined;
  auto r = run(c);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "one\ntwo\nthree\n");
}

TEST(Process, NonZeroExitIsAnErrorWithOutput) {
  auto r = run(sh("echo partial; exit 3"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().error.text(), "exit status 3");
  EXPECT_EQ(r.error().output.out, "partial\n");
}

TEST(Process, MissingProgramNamesTheCause) {
  auto r = run(Command{"tavik-no-such-program", {}, "", {}, Output::Capture, false});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().error.text(), "exec: \"tavik-no-such-program\": executable file not found in $PATH");
  EXPECT_TRUE(r.error().error.is(ErrorKind::NotFound));
}

// The value comes through the environment and is quoted, so "$(not run)" prints as plain text. cat
// finds the null standard input empty and returns, which lets "end" print.
TEST(Process, DirectoryEnvironmentAndNullStdin) {
  test::TempDir dir;
  Command c = sh("pwd; echo \"$TAVIK_X\"; cat; echo end");
  c.dir = dir.path.string();
  c.env = {{"TAVIK_X", "a value with spaces; $(not run)"}};
  auto r = run(c);
  ASSERT_TRUE(r) << r.error().error.text();
  EXPECT_EQ(r->out, dir.path.string() + "\na value with spaces; $(not run)\nend\n");
}

TEST(Process, ArgumentsAreNeverParsedByAShell) {
  auto r = run(Command{"printf", {"%s|", "a b", "$(echo x)", ";ls"}, "", {}, Output::Capture, false});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "a b|$(echo x)|;ls|");
}

TEST(Process, MissingWorkingDirectoryFails) {
  Command c = sh("true");
  c.dir = "/nonexistent/tavik";
  EXPECT_FALSE(run(c));
}

TEST(Process, StartedChildCanBeKilled) {
  auto child = start(Command{"sleep", {"30"}, "", {}, Output::Discard, false});
  ASSERT_TRUE(child);
  kill(*child);
  auto st = wait(*child);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "signal: killed");
}

}  // namespace
}  // namespace tavik::sys
