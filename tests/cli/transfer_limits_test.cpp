// The limits of every transfer to the platform, met through `tavik deploy`
// and `tavik dev` against a platform stand-in that stalls (sends nothing) or
// trickles (answers a few bytes a second, for ever): the overall deadline and
// the low-speed limit end a request with a message that says what to do,
// Ctrl+C abandons a transfer under way at once, and a package beyond the
// platform's limit is refused before anything is sent. The waits of these
// tests are bounded generously: they catch a hang, never measure speed.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/child_environment.hpp"
#include "support/dev_support.hpp"
#include "support/plugin_project.hpp"
#include "support/pty_session.hpp"

namespace tavik::test {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Well above what any limit of these tests allows, far below a hang.
constexpr auto kHangBound = 30s;
// Ctrl+C during a transfer: ends "at once"; generous for a loaded machine.
constexpr auto kPromptEnd = 5s;
constexpr int kEndedBySigint = 128 + SIGINT;

json apiRequests(const Standin& s) { return s.getJson("/standin/requests.json")["requests"]; }

class DeployTransfer : public PluginProjectTest {
 protected:
  void SetUp() override {
    if (!standinAvailable()) GTEST_SKIP() << "platform-standin not built";
    writeFakeNpx(tmp.path / "bin");
  }
  void makeProject(const Standin& standin) {
    PluginProjectOptions options;
    options.prod = {{"production", standin.domain(), {"a", "b"}}};
    project = makePluginProject(tmp.path / "p", options);
    ASSERT_FALSE(HasFatalFailure());
    env = isolatedEnvironment(runtime.path);
    env.set["SSL_CERT_FILE"] = standin.caFile.string();
    useFakeNpx(env, tmp.path / "bin", tmp.path / "vite.log");
    auto built = tavik({"build", "--mode", "prod", "--skip-version"});
    ASSERT_EQ(built.status, 0) << built.err;
    package = project.dir / "dist/Sample-prod-v1.0.0.zip";
  }
  fs::path package;
};

// A server that keeps the answer coming at 2 bytes a second would hold the
// deploy for ever: the deadline ends it (its base shortened for the test,
// the low-speed limit kept out of the way), or the low-speed limit does
// (shortened, the deadline kept as it is). The message says which limit
// ended it and what to do; the command fails and goes on to its summary.
TEST_F(DeployTransfer, TricklingServerIsAbandonedWithinTheLimits) {
  struct Case {
    std::string name;
    std::vector<std::string> standinArgs;
    std::map<std::string, std::string> env;
    std::string failure;  // the target's failure line
  };
  const Case cases[] = {
      {"upload past the deadline",
       {"--upload-trickle", "2"},
       {{"TAVIK_HTTP_DEADLINE_BASE", "2"}, {"TAVIK_HTTP_STALL_TIMEOUT", "600"}},
       // 2 seconds and 1 for the package's share (it is below 16 KiB).
       "✗ production: アップロードエラー: Post \"{url}/n/v1/file.json\": 制限時間の 3 "
       "秒を過ぎても通信が終わらないため"
       "中断しました。サーバーが応答しているか、回線が十分に速いか (毎秒 16 KiB 以上) を確認して、"
       "もう一度実行してください"},
      {"import past the deadline",
       {"--import-trickle", "2"},
       {{"TAVIK_HTTP_DEADLINE_BASE", "2"}, {"TAVIK_HTTP_STALL_TIMEOUT", "600"}},
       "✗ production: インポートエラー: Post \"{url}/n/api/dev/plugin/import.json\": 制限時間の 3 "
       "秒を過ぎても"
       "通信が終わらないため中断しました。サーバーが応答しているか、回線が十分に速いか (毎秒 16 KiB 以上) "
       "を確認して、もう一度実行してください"},
      {"upload below the low speed",
       {"--upload-trickle", "2"},
       {{"TAVIK_HTTP_STALL_TIMEOUT", "2"}},
       "✗ production: アップロードエラー: Post \"{url}/n/v1/file.json\": 2 秒のあいだ通信がほとんど進まない "
       "(毎秒 1 KiB 未満) ため中断しました。サーバーが応答しているか、ネットワークにつながっているかを"
       "確認して、もう一度実行してください"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Standin standin(c.standinArgs);
    makeProject(standin);
    ASSERT_FALSE(HasFatalFailure());
    for (const auto& [name, value] : c.env) env.set[name] = value;

    auto session = tavikOnTerminal({"deploy", "--force", "--file", package.string()});
    const auto begun = Clock::now();
    const int status = session->wait(kHangBound);
    const auto took = Clock::now() - begun;
    const std::string out = session->plainOutput();
    ASSERT_NE(status, -1) << "still running after " << kHangBound.count() << " s:\n" << out;
    EXPECT_EQ(status, 1) << out;
    std::string failure = c.failure;
    failure.replace(failure.find("{url}"), 5, standin.url());
    EXPECT_NE(out.find(failure + "\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("! 0環境へのデプロイが完了、1環境で失敗"), std::string::npos) << out;
    EXPECT_LT(took, 20s) << "a limit of seconds ended the transfer";
  }
}

// Ctrl+C while the platform sends nothing back: the command ends by the
// signal at once, without waiting for any time limit.
TEST_F(DeployTransfer, CtrlCAbandonsAStalledUploadAtOnce) {
  for (const char* call : {"upload", "import"}) {
    SCOPED_TRACE(call);
    Standin standin({std::string("--") + call + "-delay", "600"});
    makeProject(standin);
    ASSERT_FALSE(HasFatalFailure());
    auto session = tavikOnTerminal({"deploy", "--force", "--file", package.string()});
    ASSERT_TRUE(session->expect("プラグインをデプロイ中...")) << session->plainOutput();
    // Long enough for the request to reach the stalling server; an earlier
    // Ctrl+C has to end the command as promptly.
    std::this_thread::sleep_for(1s);
    const auto pressed = Clock::now();
    session->send(PtySession::kCtrlC);
    const int status = session->wait(kHangBound);
    const auto took = Clock::now() - pressed;
    EXPECT_EQ(status, kEndedBySigint) << session->plainOutput();
    EXPECT_LT(took, kPromptEnd) << session->plainOutput();
    EXPECT_EQ(session->plainOutput().find("環境へのデプロイが完了"), std::string::npos)
        << "no summary after an interruption:\n"
        << session->plainOutput();
  }
}

// A package beyond the platform's limit (a sparse file: made at once) is
// refused before any question and any request, with the limit and what to
// do; the file is never read whole. At exactly the limit the multipart
// framing makes the request too large all the same; a file that leaves just
// room for the framing passes the size check and is then refused by the
// package check, as it is no plug-in, still before any request.
TEST_F(DeployTransfer, PackageBeyondThePlatformLimitIsRefusedBeforeAnyRequest) {
  Standin standin;
  makeProject(standin);
  ASSERT_FALSE(HasFatalFailure());
  constexpr std::uint64_t kLimit = 64u * 1024 * 1024;
  const fs::path big = tmp.path / "big.zip";
  auto sparse = [&](std::uint64_t size) {
    { std::ofstream(big, std::ios::binary | std::ios::trunc); }
    fs::resize_file(big, size);
  };
  std::uint64_t framing = 0;
  for (std::uint64_t size : {kLimit + 1, kLimit}) {
    SCOPED_TRACE(size);
    sparse(size);
    auto r = tavik({"deploy", "--force", "--file", big.string()});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    const std::string start = "Error: パッケージが大きすぎます: " + big.string() + " は " +
                              std::to_string(size) +
                              " バイトで、プラットフォームが受け付ける 67108864 バイト (64 MiB、送信用の枠 ";
    ASSERT_TRUE(r.err.starts_with(start)) << r.err;
    EXPECT_NE(r.err.find(
                  "バイトを含む) を超えています。プラグインに含めるファイル (画像など) を減らしてください\n"),
              std::string::npos)
        << r.err;
    framing = std::stoull(r.err.substr(start.size()));
  }
  EXPECT_EQ(apiRequests(standin), json::array());

  ASSERT_GT(framing, 0u);
  // Within the limit the size passes; the package's contents are checked
  // next, and a file of zeros is no package: still no request.
  sparse(kLimit - framing);
  auto r = tavik({"deploy", "--force", "--file", big.string()});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r.err.find("パッケージが大きすぎます"), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.starts_with("Error: パッケージの検証に失敗しました: " + big.string() +
                                "\nINVALID_PACKAGE: the package is not a readable ZIP"))
      << r.err;
  EXPECT_EQ(apiRequests(standin), json::array());
}

// `tavik dev` against a platform whose uploads stall.
class DevTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!standinAvailable()) GTEST_SKIP() << "platform-standin not built";
    standin = std::make_unique<Standin>(std::vector<std::string>{"--upload-delay", "600"});
    project = makePluginProject(tmp.path / "p");
    ASSERT_FALSE(HasFatalFailure());
    writeFakeNpx(tmp.path / "bin");
    writeStubOpener(tmp.path / "bin");
    env = devEnvironment(runtime.path, standin->caFile, tmp.path / "bin", tmp.path);
    env.set["FAKE_DEV_SLEEP"] = "600";
    setDevSettings(project.dir, standin->domain(), "a", "b");
  }
  std::unique_ptr<PtySession> dev(const std::vector<std::string>& flags) {
    std::vector<std::string> args = {"dev", "--no-browser"};
    args.insert(args.end(), flags.begin(), flags.end());
    return std::make_unique<PtySession>(TAVIK_BINARY, args, ptyOptions(project.dir, env));
  }
  // Sends Ctrl+C and waits for the end; how long it took.
  static Clock::duration interrupt(PtySession& s, int& status) {
    const auto pressed = Clock::now();
    s.send(PtySession::kCtrlC);
    status = s.wait(kHangBound);
    return Clock::now() - pressed;
  }
  fs::path prebuild() const { return project.dir / "dist/Sample-pre-v1.0.0.zip"; }

  TempDir tmp;
  TempDir runtime;
  std::unique_ptr<Standin> standin;
  PluginProject project;
  ChildEnvironment env;
};

// Ctrl+C during the loader's upload at the start: the command ends by the
// signal at once; no dev server, no pre-build.
TEST_F(DevTransfer, CtrlCDuringTheLoaderUploadEndsAtOnce) {
  auto s = dev({});
  ASSERT_TRUE(s->expect("開発用プラグインをnimbaseにデプロイ中...")) << screenText(*s);
  std::this_thread::sleep_for(1s);
  int status = 0;
  const auto took = interrupt(*s, status);
  EXPECT_EQ(status, kEndedBySigint) << screenText(*s);
  EXPECT_LT(took, kPromptEnd) << screenText(*s);
  EXPECT_FALSE(fs::exists(tmp.path / "vite.log")) << "no dev server was started";
  EXPECT_FALSE(fs::exists(prebuild()));
}

// Ctrl+C while the settings page's redeploy is stalled: the redeploy is
// abandoned at once; the pre-build is made but not uploaded, since the
// platform has just stalled (it would only stall again), and the lines say so.
TEST_F(DevTransfer, StopDuringAStalledRedeployMakesThePreBuildWithoutUploadingIt) {
  auto s = dev({"--skip-deploy"});
  ASSERT_TRUE(waitForOutput(*s, {"fake dev server ready", "config.html を監視中"}, 20s)) << screenText(*s);
  writeText(project.dir / "src/config/index.html", "<div id=\"config-root\">changed</div>\n");
  ASSERT_TRUE(s->expect("○ プラグインをアップロード中...")) << screenText(*s);
  std::this_thread::sleep_for(1s);
  int status = 0;
  const auto took = interrupt(*s, status);
  const std::string out = screenText(*s);
  EXPECT_EQ(status, 0) << out;
  // The pre-build's own Vite runs are part of this time: still far below
  // the one-minute low-speed limit that used to hold the redeploy.
  EXPECT_LT(took, 20s) << out;
  EXPECT_NE(out.find("⚠ 停止でアップロードを中断したため、プレビルドのデプロイをスキップしました\n"
                     "✓ プレビルド完了: " +
                     prebuild().string() + "\n"),
            std::string::npos)
      << out;
  EXPECT_TRUE(fs::exists(prebuild()));
  EXPECT_EQ(standin->getJson("/standin/plugins.json")["plugins"], json::array());
}

// The pre-build's upload stalls: a second Ctrl+C abandons it at once and
// ends the command by the signal.
TEST_F(DevTransfer, SecondCtrlCAbandonsThePreBuildUploadAtOnce) {
  auto s = dev({"--skip-deploy"});
  ASSERT_TRUE(s->expect("fake dev server ready")) << screenText(*s);
  s->send(PtySession::kCtrlC);
  ASSERT_TRUE(waitFor([&] { return fs::exists(prebuild()); }, 20s)) << screenText(*s);
  std::this_thread::sleep_for(1s);
  int status = 0;
  const auto took = interrupt(*s, status);
  EXPECT_EQ(status, kEndedBySigint) << screenText(*s);
  EXPECT_LT(took, kPromptEnd) << screenText(*s);
}

}  // namespace
}  // namespace tavik::test
