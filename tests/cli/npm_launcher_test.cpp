// The npm launcher (npm/tavik/bin/tavik.js) in front of `tavik dev`, as npm
// installs it: a SIGINT sent to the launcher alone (as process managers and
// IDEs stop a program) stops the dev server as Ctrl+C does; Ctrl+C typed on
// the terminal reaches the binary once; a launcher ended by SIGKILL takes the
// binary and its dev server with it.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>

#include "generator/cert.hpp"
#include "support/dev_support.hpp"
#include "support/plugin_project.hpp"
#include "support/process_watch.hpp"
#include "support/pty_session.hpp"

namespace tavik::test {
namespace {

using namespace std::chrono_literals;

class NpmLauncher : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!standinAvailable()) GTEST_SKIP() << "platform-standin not built";
    if (runProgram("node", {"--version"}).status != 0) GTEST_SKIP() << "no node";
    standin = std::make_unique<Standin>();
    project = makePluginProject(tmp.path / "p");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(generator::generateCerts(project.dir));
    writeFakeNpx(tmp.path / "bin");
    writeStubOpener(tmp.path / "bin");
    env = devEnvironment(runtime.path, standin->caFile, tmp.path / "bin", tmp.path);
    env.set["FAKE_DEV_SLEEP"] = "600";
    // Without credentials the pre-build is only built.
    setDevSettings(project.dir, standin->domain(), "", "");
    // The launcher beside the platform package with the binary, as npm lays
    // them out in node_modules.
    const fs::path modules = tmp.path / "global/node_modules";
    fs::create_directories(modules / "tavik/bin");
    fs::copy_file(fs::path(TAVIK_SOURCE_DIR) / "npm/tavik/bin/tavik.js", modules / "tavik/bin/tavik.js");
    fs::create_directories(modules / "@tavik/linux-x64/bin");
    writeText(modules / "@tavik/linux-x64/package.json",
              R"({"name": "@tavik/linux-x64", "version": "0.0.0"})");
    fs::create_symlink(TAVIK_BINARY, modules / "@tavik/linux-x64/bin/tavik");
    launcher = modules / "tavik/bin/tavik.js";
  }
  fs::path prePackage() const { return project.dir / "dist/Sample-pre-v1.0.0.zip"; }

  TempDir tmp;
  TempDir runtime;
  std::unique_ptr<Standin> standin;
  PluginProject project;
  ChildEnvironment env;
  fs::path launcher;
};

// The binary the launcher started: its only child.
pid_t childOf(pid_t parent) {
  pid_t found = -1;
  waitFor(
      [&] {
        std::ifstream in("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
        long pid = 0;
        if (in >> pid && pid > 0) found = static_cast<pid_t>(pid);
        return found > 0;
      },
      10s);
  return found;
}

TEST_F(NpmLauncher, SignalsToTheLauncherAloneReachTheBinary) {
  Launched run("node", {launcher.string(), "dev", "--skip-deploy", "--no-browser"}, project.dir,
               tmp.path / "dev.log", env.set, env.unset);
  ASSERT_TRUE(waitFor([&] { return run.log().find("fake dev server ready") != std::string::npos; }, 60s))
      << run.log();
  ::kill(run.pid, SIGINT);
  const auto status = run.waitFor(60s);
  ASSERT_TRUE(status.has_value()) << "the launcher swallowed SIGINT:\n" << run.log();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << "\n" << run.log();
  EXPECT_EQ(count(run.log(), "✓ プレビルド完了: " + prePackage().string()), 1) << run.log();
  EXPECT_TRUE(fs::exists(prePackage()));
}

TEST_F(NpmLauncher, CtrlCTypedOnTheTerminalReachesTheBinaryOnce) {
  PtySession s("node", {launcher.string(), "dev", "--skip-deploy", "--no-browser"},
               ptyOptions(project.dir, env));
  ASSERT_TRUE(s.expect("fake dev server ready")) << screenText(s);
  s.send("\x03");
  ASSERT_EQ(s.wait(), 0) << screenText(s);
  const std::string out = screenText(s);
  // A second SIGINT would have interrupted the pre-build.
  EXPECT_EQ(count(out, "✓ プレビルド完了: " + prePackage().string()), 1) << out;
  EXPECT_EQ(out.find("中断されました"), std::string::npos) << out;
}

TEST_F(NpmLauncher, BinaryEndsWhenTheLauncherIsKilled) {
  Launched run("node", {launcher.string(), "dev", "--skip-deploy", "--no-browser"}, project.dir,
               tmp.path / "dev.log", env.set, env.unset);
  ASSERT_TRUE(waitFor([&] { return run.log().find("fake dev server ready") != std::string::npos; }, 60s))
      << run.log();
  const pid_t binary = childOf(run.pid);
  ASSERT_GT(binary, 0);
  ::kill(run.pid, SIGKILL);
  ASSERT_TRUE(run.waitFor(10s).has_value());
  EXPECT_TRUE(processGone(binary, 60s)) << "tavik dev outlived its launcher:\n" << run.log();
  // It ended as on SIGTERM: the dev server stopped and the pre-build began.
  // (Linux sends the parent-death signal again as each of Node's threads
  // ends, which may interrupt the pre-build itself.)
  EXPECT_TRUE(
      waitFor([&] { return run.log().find("→ プレビルドを作成してデプロイ中...") != std::string::npos; }, 5s))
      << run.log();
  EXPECT_EQ(processesWorkingIn(project.dir), std::vector<std::string>{});
}

}  // namespace
}  // namespace tavik::test
