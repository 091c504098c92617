// Package manager detection from lock files and the settings.

#include <filesystem>

#include <gtest/gtest.h>

#include "settings/config.hpp"
#include "support/tavik_runner.hpp"

namespace tavik::settings {
namespace {

TEST(PackageManager, DetectedFromLockFiles) {
  struct Case {
    std::vector<std::string> files;
    const char* expected;
  };
  // These cases show the precedence: with no known lock file the answer is npm, pnpm wins over
  // yarn, and yarn wins over bun.
  const Case cases[] = {
      {{}, "npm"},
      {{"package-lock.json"}, "npm"},
      {{"bun.lock"}, "npm"},  // Bun's text lock file is not looked at
      {{"pnpm-lock.yaml"}, "pnpm"},
      {{"yarn.lock"}, "yarn"},
      {{"bun.lockb"}, "bun"},
      {{"yarn.lock", "pnpm-lock.yaml"}, "pnpm"},
      {{"bun.lockb", "yarn.lock"}, "yarn"},
      {{"yarn.lock/"}, "yarn"},  // a folder of that name counts too
  };
  for (const auto& tc : cases) {
    test::TempDir dir;
    for (const auto& f : tc.files) {
      // A trailing slash marks a case that makes a folder instead of a file, because only the name
      // has to be present.
      if (f.back() == '/') {
        std::filesystem::create_directory(dir.path / f.substr(0, f.size() - 1));
      } else {
        dir.write(f, "");
      }
    }
    EXPECT_EQ(project::name(detectPackageManager(dir.path)), tc.expected)
        << ::testing::PrintToString(tc.files);
  }
}

TEST(PackageManager, DanglingLinkDoesNotCount) {
  test::TempDir dir;
  // The link points at a path that does not exist, so the name is there but leads to nothing, and
  // detection falls back to npm.
  std::filesystem::create_symlink(dir.path / "missing", dir.path / "pnpm-lock.yaml");
  EXPECT_EQ(detectPackageManager(dir.path), project::PackageManager::kNpm);
}

// A set packageManager is returned as it stands, even with a pnpm lock file present; once the
// setting is cleared, detection from the lock file takes over.
TEST(PackageManager, SettingWinsOverLockFiles) {
  test::TempDir dir;
  dir.write("pnpm-lock.yaml", "");
  Config c;
  c.packageManager = "yarn";
  EXPECT_EQ(getPackageManager(c, dir.path), "yarn");
  c.packageManager.clear();
  EXPECT_EQ(getPackageManager(c, dir.path), "pnpm");
}

}  // namespace
}  // namespace tavik::settings
