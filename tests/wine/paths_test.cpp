// tavik.exe under wine in a folder whose name holds blanks and Japanese text,
// as a Windows user's home folder often does.

#include <gtest/gtest.h>

#include "wine/wine_support.hpp"

namespace tavik::test::wine {
namespace {

TEST(WinePaths, ProjectCommandsOutsideAProjectSayWhereTheyLooked) {
  TempDir tmp;
  const fs::path folder = tmp.path / "テスト プロジェクト";
  fs::create_directories(folder);
  RunOptions options;
  options.dir = folder;
  const RunResult linux = runTavik({"build", "--mode", "prod", "--skip-version"}, options);
  const RunResult windows = runWindowsTavik({"build", "--mode", "prod", "--skip-version"}, options);
  EXPECT_NE(windows.status, 0);
  EXPECT_EQ(windows.status, linux.status);
  // The same message, naming the missing file in the folder in its Windows
  // form.
  const std::string expected = windowsPath(folder / ".tavik" / "managed" / "loader.meta.json");
  EXPECT_NE(windows.err.find("loader.meta.json が見つかりません"), std::string::npos) << windows.err;
  EXPECT_NE(windows.err.find(expected), std::string::npos) << expected << "\n" << windows.err;
  EXPECT_EQ(windows.out, linux.out);
}

}  // namespace
}  // namespace tavik::test::wine
