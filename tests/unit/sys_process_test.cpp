/*
 * Checks running child programs through run, start, wait, finish and terminate. Output can be
 * captured as two streams, combined in order or discarded. Exit codes, signals and failed starts
 * become error text. Background processes the child leaves behind end with it. A cancel request
 * made on one thread ends a finish waiting on another. Credential variables are dropped from the
 * child's environment, and the child starts with default signal handling and an empty signal mask.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <sstream>

#include "support/tavik_runner.hpp"
#include "sys/process/process.hpp"

namespace tavik::sys {
namespace {

// Shell syntax applies only inside the script string, never to a Command's own arguments.
Command sh(const std::string& script) { return Command{.program = "sh", .args = {"-c", script}}; }

TEST(Process, CapturesBothStreamsSeparately) {
  auto r = run(sh("echo out; echo err >&2"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "out\n");
  EXPECT_EQ(r->err, "err\n");
}

TEST(Process, CombinedCaptureKeepsOrder) {
  Command c = sh("echo one; echo two >&2; echo three");
  // Both streams go into out through one channel, so the lines keep the order in which they were
  // written.
  c.output = Output::kCombined;
  auto r = run(c);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "one\ntwo\nthree\n");
}

// A non-zero exit is a failure, yet the output written before the exit still comes back with it.
TEST(Process, NonZeroExitIsAnErrorWithOutput) {
  auto r = run(sh("echo partial; exit 3"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().error.text(), "exit status 3");
  EXPECT_EQ(r.error().output.out, "partial\n");
}

// The kind is kNotFound, so callers can tell a missing tool from one that ran and failed.
TEST(Process, MissingProgramNamesTheCause) {
  auto r = run(Command{.program = "tavik-no-such-program"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().error.text(), "exec: \"tavik-no-such-program\": executable file not found in $PATH");
  EXPECT_TRUE(r.error().error.is(ErrorKind::kNotFound));
}

TEST(Process, DirectoryEnvironmentAndNullStdin) {
  test::TempDir dir;
  Command c = sh("pwd; echo \"$TAVIK_X\"; cat; echo end");
  c.dir = dir.path;
  // The value holds shell metacharacters but is passed through the environment as-is, so $(not
  // run) is printed literally. cat prints nothing because stdin is at end of file at once.
  c.env = {{"TAVIK_X", "a value with spaces; $(not run)"}};
  auto r = run(c);
  ASSERT_TRUE(r) << r.error().error.text();
  EXPECT_EQ(r->out, dir.path.string() + "\na value with spaces; $(not run)\nend\n");
}

// printf repeats the format for each argument, so every argument comes out verbatim, followed by
// |.
TEST(Process, ArgumentsAreNeverParsedByAShell) {
  auto r = run(Command{.program = "printf", .args = {"%s|", "a b", "$(echo x)", ";ls"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "a b|$(echo x)|;ls|");
}

TEST(Process, MissingWorkingDirectoryFails) {
  Command c = sh("true");
  // A working directory that does not exist makes run fail.
  c.dir = "/nonexistent/tavik";
  EXPECT_FALSE(run(c));
}

TEST(Process, StartedChildCanBeKilled) {
  // The shell sends itself SIGKILL before sleep starts, so wait reports the signal by name instead
  // of an exit status.
  auto child =
      start(Command{.program = "sh", .args = {"-c", "kill -KILL $$; sleep 30"}, .output = Output::kDiscard});
  ASSERT_TRUE(child);
  auto st = wait(*child);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "signal: killed");
}

// The state letter sits two characters after the last ')', because the command name may itself
// contain parentheses. A zombie 'Z' counts as dead.
bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  auto close = text.rfind(')');
  return close != std::string::npos && text.size() > close + 2 && text[close + 2] != 'Z';
}

TEST(Process, OthersLeftRunningEndWithTheProgram) {
  // The background sleep keeps the output pipe open, and one of them even
  // ignores SIGTERM; run() returns all the same, and nothing of it remains.
  auto r = run(sh("sleep 300 & echo $!; (trap '' TERM; exec sleep 301) & echo $!; exit 0"));
  ASSERT_TRUE(r) << r.error().error.text();
  std::istringstream pids(r->out);
  pid_t first = 0, second = 0;
  // The script echoes both background pids, and both must be gone once run returns, including the
  // one that ignores SIGTERM.
  ASSERT_TRUE(pids >> first >> second) << r->out;
  EXPECT_FALSE(alive(first));
  EXPECT_FALSE(alive(second));
}

TEST(Process, StartedChildIsCancelledWithItsGroup) {
  test::TempDir dir;
  auto child = start(Command{.program = "sh",
                             .args = {"-c", "sleep 300 & echo $! > grandchild; wait"},
                             .dir = dir.path,
                             .output = Output::kDiscard});
  ASSERT_TRUE(child);
  pid_t grandchild = 0;
  // Polls up to 500 times at 10 ms each, about five seconds, until the shell has written the
  // grandchild's pid.
  for (int i = 0; i < 500 && grandchild == 0; ++i) {
    std::ifstream in(dir.path / "grandchild");
    if (!(in >> grandchild)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GT(grandchild, 0);
  // The grandchild is checked right after, so terminate must end the whole group, not only the
  // shell.
  terminate(*child);
  EXPECT_FALSE(child->running());
  EXPECT_FALSE(alive(grandchild));
}

TEST(Process, StartedChildsOutputIsCollectedByFinish) {
  // More than a pipe holds: the child must not block while it is waited for.
  Command c = sh("echo one; echo two >&2; head -c 200000 /dev/zero | tr '\\0' x; exit 4");
  c.output = Output::kCombined;
  auto child = start(c);
  ASSERT_TRUE(child) << child.error().text();
  auto r = finish(*child);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().error.text(), "exit status 4");
  // Exit 4 still returns the full combined output: one, two, then 200000 x characters.
  EXPECT_EQ(r.error().output.out, "one\ntwo\n" + std::string(200000, 'x'));
  EXPECT_FALSE(child->running());

  // The same Command is reused with kCapture to show that finish keeps the two streams apart.
  c = sh("echo out; echo err >&2");
  c.output = Output::kCapture;
  child = start(c);
  ASSERT_TRUE(child);
  auto both = finish(*child);
  ASSERT_TRUE(both);
  EXPECT_EQ(both->out, "out\n");
  EXPECT_EQ(both->err, "err\n");
}

TEST(Process, FinishNamesAFailedStartAsRunDoes) {
  test::TempDir dir;
  const std::filesystem::path notAProgram = dir.path / "not-a-program";
  {
    std::ofstream out(notAProgram);
    // The file is executable and starts like an ELF file but is not a program, so the exec itself
    // fails. run and finish must report the same fork/exec error.
    out << "\x7f"
           "ELF garbage";
  }
  std::filesystem::permissions(notAProgram, std::filesystem::perms::owner_all);
  Command c{.program = notAProgram.string(), .dir = dir.path, .output = Output::kCombined};
  auto ran = run(c);
  ASSERT_FALSE(ran);
  auto child = start(c);
  ASSERT_TRUE(child);
  auto finished = finish(*child);
  ASSERT_FALSE(finished);
  EXPECT_EQ(finished.error().error.text(), ran.error().error.text());
  EXPECT_EQ(finished.error().error.text(), "fork/exec " + notAProgram.string() + ": Exec format error");
}

TEST(Process, CancelRequestEndsAChildWaitedForOnAnotherThread) {
  test::TempDir dir;
  Command c = sh("echo started; sleep 300 & echo $! > grandchild; wait");
  c.dir = dir.path;
  c.output = Output::kCombined;
  auto child = start(c);
  ASSERT_TRUE(child);
  auto request = openCancelRequest();
  ASSERT_TRUE(request);
  // Preset to success, so the assertions below prove that the waiter really stored a failure.
  tl::expected<Finished, RunFailure> result = Finished{};
  std::thread waiter([&] { result = finish(*child, &*request); });
  pid_t grandchild = 0;
  for (int i = 0; i < 500 && grandchild == 0; ++i) {
    std::ifstream in(dir.path / "grandchild");
    if (!(in >> grandchild)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Made only after the grandchild's pid is known, so the checks show the whole group was ended,
  // reported as Terminated.
  requestCancel(*request);
  requestCancel(*request);  // twice does no harm
  waiter.join();
  ASSERT_GT(grandchild, 0);
  EXPECT_FALSE(alive(grandchild));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().error.text(), "signal: Terminated");
  EXPECT_EQ(result.error().output.out, "started\n");
  EXPECT_FALSE(child->running());
  EXPECT_TRUE(cancelRequested(*request));
}

// What another waiter (a transfer of the platform client) sees of a request:
// nothing until it is made, then for good.
TEST(Process, CancelRequestStaysMadeOnceMade) {
  auto request = openCancelRequest();
  ASSERT_TRUE(request);
  EXPECT_FALSE(cancelRequested(*request));
  requestCancel(*request);
  EXPECT_TRUE(cancelRequested(*request));
  EXPECT_TRUE(cancelRequested(*request)) << "looking does not use it up";
  // A moved request keeps its made state, and a default-constructed one never reports a request.
  CancelRequest moved(std::move(*request));
  EXPECT_TRUE(cancelRequested(moved));
  EXPECT_FALSE(cancelRequested(CancelRequest())) << "an empty request is never made";
}

TEST(Process, CredentialVariablesNeverReachAChild) {
  struct Var {
    const char* name;
    bool passed;
  };
  // Only the exact credential names are dropped. Other TAVIK_ names and names merely ending in a
  // credential name pass through.
  const Var vars[] = {
      {"TAVIK_USERNAME", false},
      {"TAVIK_PASSWORD", false},
      {"TAVIK_PROD_USERNAME", false},
      {"TAVIK_PROD_PASSWORD", false},
      {"TAVIK_PROD_STAGING_USERNAME", false},
      {"TAVIK_PROD_STAGING_PASSWORD", false},
      // The signing keys' text, for CI.
      {"TAVIK_PROD_KEY", false},
      {"TAVIK_DEV_KEY", false},
      {"TAVIK_DEFAULT_DOMAIN_SUFFIX", true},
      {"TAVIK_KEYS", true},
      {"NOT_TAVIK_PASSWORD", true},
  };
  for (const auto& v : vars) ::setenv(v.name, "value-of-test", 1);
  auto r = run(Command{.program = "env"});
  for (const auto& v : vars) ::unsetenv(v.name);
  ASSERT_TRUE(r);
  for (const auto& v : vars) {
    // The leading newline makes every match start a line, so NOT_TAVIK_PASSWORD cannot count as
    // TAVIK_PASSWORD.
    bool seen = ("\n" + r->out).find("\n" + std::string(v.name) + "=value-of-test\n") != std::string::npos;
    EXPECT_EQ(seen, v.passed) << v.name;
  }
}

// The rule behind every child's environment on both systems, with the names
// compared as POSIX (exactly) and as Windows (letters in either case) do.
TEST(Process, ChildEnvironmentDropsCredentialsAndWhatTheCommandSets) {
  // Includes a name beginning with '=', an empty value and a value containing '='. These parse
  // from the first '=' after the name.
  const std::vector<std::string> tool = {
      "PATH=/bin",
      "Home=/old",
      "TAVIK_PASSWORD=secret",
      "TAVIK_PROD_STAGING_USERNAME=u",
      "=C:=C:\\work",
      "EMPTY=",
      "A=b=c",
      "TAVIK_DEFAULT_DOMAIN_SUFFIX=x",
      "NODE_ENV=development",
  };
  const std::vector<std::pair<std::string, std::string>> added = {{"HOME", "/new"},
                                                                  {"NODE_ENV", "production"}};
  struct Case {
    const char* what;
    bool ignoreCase;
    std::vector<std::string> expected;
  };
  // On POSIX, Home and HOME differ, so Home stays and HOME is added. When case is ignored, HOME
  // replaces Home. NODE_ENV is replaced in both cases, and the command's pairs come last in their
  // given order.
  const Case cases[] = {
      {"POSIX",
       false,
       {"PATH=/bin", "Home=/old", "=C:=C:\\work", "EMPTY=", "A=b=c", "TAVIK_DEFAULT_DOMAIN_SUFFIX=x",
        "HOME=/new", "NODE_ENV=production"}},
      {"Windows",
       true,
       {"PATH=/bin", "=C:=C:\\work", "EMPTY=", "A=b=c", "TAVIK_DEFAULT_DOMAIN_SUFFIX=x", "HOME=/new",
        "NODE_ENV=production"}},
  };
  for (const auto& c : cases) EXPECT_EQ(childEnvironment(tool, added, c.ignoreCase), c.expected) << c.what;
  // No inherited and no added variables give an empty environment.
  EXPECT_EQ(childEnvironment({}, {}, false), std::vector<std::string>{});
}

TEST(Process, ChildStartsWithDefaultSignalsAndAnEmptyMask) {
  // The tool blocks or ignores signals at times; a child must not inherit that.
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &block, &old);
  auto prev = ::signal(SIGINT, SIG_IGN);
  // The C library's own two real-time signals, ignored as some CI runners
  // leave them; only the system call reaches them.
  constexpr size_t kSetBytes = 8;
  const unsigned long ignore[4] = {reinterpret_cast<unsigned long>(SIG_IGN), 0, 0, 0};
  unsigned long saved[2][4] = {};
  // The raw rt_sigaction call sets signals 32 and 33 to ignored and saves their old actions, which
  // are restored right after run.
  for (int i : {0, 1}) ::syscall(SYS_rt_sigaction, 32 + i, ignore, saved[i], kSetBytes);
  auto r = run(sh("grep -E '^Sig(Blk|Ign)' /proc/self/status"));
  for (int i : {0, 1}) ::syscall(SYS_rt_sigaction, 32 + i, saved[i], nullptr, kSetBytes);
  ::signal(SIGINT, prev);
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ASSERT_TRUE(r);
  // Both masks are all zero: nothing blocked and nothing ignored, SIGINT and signals 32 and 33
  // included.
  EXPECT_EQ(r->out, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

}  // namespace
}  // namespace tavik::sys
