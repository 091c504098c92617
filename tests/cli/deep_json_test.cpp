// JSON files nested without measure: every command that reads the project's
// settings, manifest or package.json answers a clear error naming the file,
// or, where it only searches a file's text, works as usual; none aborts or
// runs out of memory. A stand-in `npx` plays Vite.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/plugin_project.hpp"
#include "sys/files/files.hpp"

namespace tavik::test {
namespace {

// 60 KB of arrays, each inside the one before.
std::string deepArrays() {
  constexpr size_t kDepth = 30000;
  return std::string(kDepth, '[') + std::string(kDepth, ']');
}

// The file with a member "deep" of nested arrays put first into its top-level
// object; everything else stays.
std::string withDeepMember(const std::string& text) {
  std::string out = text;
  out.insert(out.find('{') + 1, "\"deep\": " + deepArrays() + ", ");
  return out;
}

class DeepJson : public PluginProjectTest {
 protected:
  void SetUp() override {
    PluginProjectOptions options;
    // Never reached: every deploy below ends before it sends anything.
    options.prod = {{"staging", "staging.nimbase.invalid", {"user", "password"}}};
    project = makePluginProject(tmp.path / "p", options);
    ASSERT_FALSE(HasFatalFailure());
    writeFakeNpx(tmp.path / "bin");
    env = isolatedEnvironment(runtime.path);
    useFakeNpx(env, tmp.path / "bin", tmp.path / "vite.log");
    env.set["NO_COLOR"] = "1";
  }
};

TEST_F(DeepJson, EveryCommandAnswersClearlyAndNoneAborts) {
  const std::vector<std::string> doctor{"doctor"}, build{"build", "--mode", "prod", "--skip-version"},
      deploy{"deploy", "--force"}, upgrade{"upgrade", "--force"};
  struct Case {
    std::string file;
    std::vector<std::string> args;
    std::vector<int> statuses;  // those the command may end with
    std::string said;           // found in its output; "" for none
  };
  const std::string settingsTooDeep = "json: .tavik/config.json: nested deeper than 64 levels";
  const std::string manifestTooDeep = ".tavik/manifest.json: nested deeper than 64 levels";
  const Case cases[] = {
      {".tavik/manifest.json", doctor, {0, 1}, "JSONパースエラー"},
      {".tavik/manifest.json",
       build,
       {1},
       "Error: manifest.json の読み込みに失敗しました: json: " + manifestTooDeep},
      {".tavik/manifest.json", deploy, {1}, "json: " + manifestTooDeep},
      {".tavik/manifest.json", upgrade, {1}, "Error: manifest.json 標準化エラー: json: "},
      {".tavik/config.json", doctor, {0, 1}, "読み込みエラー: " + settingsTooDeep},
      {".tavik/config.json", build, {1}, "Error: 設定読み込みエラー: " + settingsTooDeep},
      {".tavik/config.json", deploy, {1}, settingsTooDeep},
      {".tavik/config.json", upgrade, {1}, settingsTooDeep},
      // package.json is only searched as text by doctor and build; upgrade
      // reads it to add what a new project's has, and stops on it.
      {"package.json", doctor, {0, 1}, ""},
      {"package.json", build, {0}, "ビルド完了!"},
      {"package.json",
       upgrade,
       {1},
       "Error: package.json 更新エラー: json: package.json: nested deeper than 64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " with " + c.args[0]);
    const fs::path file = project.dir / c.file;
    const std::string kept = readText(file);
    ASSERT_TRUE(sys::writeFileAtomic(file, withDeepMember(kept)));
    auto r = tavik(c.args);
    const std::string deepText = readText(file);
    ASSERT_TRUE(sys::writeFileAtomic(file, kept));
    EXPECT_NE(std::find(c.statuses.begin(), c.statuses.end(), r.status), c.statuses.end()) << r.status << "\n"
                                                                                           << r.out << r.err;
    EXPECT_EQ(r.err.find("bad_alloc"), std::string::npos) << r.err;
    if (!c.said.empty()) {
      EXPECT_NE((r.out + r.err).find(c.said), std::string::npos) << r.out << r.err;
    }
    if (c.file == ".tavik/manifest.json" && c.args == upgrade) {
      EXPECT_NE(r.err.find(manifestTooDeep), std::string::npos) << r.err;
    }
    // A file refused is left as it was.
    if (r.status != 0) {
      EXPECT_EQ(deepText, withDeepMember(kept));
    }
  }
}

}  // namespace
}  // namespace tavik::test
