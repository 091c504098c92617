// tavik.exe under wine in a folder whose name holds blanks and Japanese text,
// as a Windows user's home folder often does. The paths it shows are in the
// Windows form throughout, though the tool joins names such as
// ".tavik/managed/loader.meta.json" and the user may type "dist/x.zip".

#include <gtest/gtest.h>

#include "wine/wine_support.hpp"

namespace tavik::test::wine {
namespace {

TEST(WinePaths, ProjectCommandsOutsideAProjectSayWhereTheyLooked) {
  struct Case {
    std::vector<std::string> args;
    std::string message;  // what the error says, before the path
    std::string shown;    // the path it names, relative to the folder
  } cases[] = {
      {{"build", "--mode", "prod", "--skip-version"},
       "loader.meta.json が見つかりません",
       ".tavik/managed/loader.meta.json"},
      {{"deploy", "--force"},
       "設定ファイルが見つかりません。先に tavik init を実行してください: ",
       ".tavik/config.json"},
      {{"dev"}, "設定ファイルが見つかりません。先に tavik init を実行してください: ", ".tavik/config.json"},
      {{"verify", "dist/missing.zip"}, "指定されたファイルが見つかりません: ", "dist/missing.zip"},
  };
  TempDir tmp;
  const fs::path folder = tmp.path / "テスト プロジェクト";
  fs::create_directories(folder);
  RunOptions options;
  options.dir = folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const RunResult linux = runTavik(c.args, options);
    const RunResult windows = runWindowsTavik(c.args, options);
    EXPECT_NE(windows.status, 0);
    EXPECT_EQ(windows.status, linux.status);
    EXPECT_NE(linux.err.find(c.message), std::string::npos) << linux.err;
    EXPECT_NE(linux.err.find((folder / c.shown).string()), std::string::npos) << linux.err;
    // The same message, naming the file in the folder in its Windows form.
    const std::string expected = windowsPath(folder / c.shown);
    EXPECT_NE(windows.err.find(c.message), std::string::npos) << windows.err;
    EXPECT_NE(windows.err.find(expected), std::string::npos) << expected << "\n" << windows.err;
    EXPECT_EQ(windows.out, linux.out);
  }
}

}  // namespace
}  // namespace tavik::test::wine
