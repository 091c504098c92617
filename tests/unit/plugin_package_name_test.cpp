// Package names, version candidates, the package.json version rewrite and the
// choice among packages in dist.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include "plugin/package_name.hpp"
#include "plugin/zip_files.hpp"
#include "project/package_json.hpp"
#include "prompt/build_questions.hpp"
#include "support/tavik_runner.hpp"

namespace tavik {
namespace {

// "My Plugin!" keeps its letters, turns the space into "_" and loses the "!" because runs at
// either end are trimmed. "a--b  c" shows that each run of other characters becomes a single "_".
// A name with nothing usable left, whether empty or all Japanese, becomes "plugin".
TEST(PackageName, SanitizedFromEnglishName) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {{"My Plugin!", "My_Plugin"},
                        {"日本語のみ", "plugin"},
                        {"__a__b__", "a_b"},
                        {"a--b  c", "a_b_c"},
                        {"", "plugin"},
                        {"ABC123", "ABC123"},
                        {"x日本y", "x_y"}};
  for (const auto& c : cases) EXPECT_EQ(plugin::sanitizeFilename(c.in), c.out) << c.in;
}

// Names take the form "<English name>-<prod|pre>-v<version>.zip". An absent version falls back to
// 1.0.0 and keeps the name. A version that is not a string, text that is not JSON, and null fields
// all give the full fallback "plugin-prod-v1.0.0.zip". In the version, "/" becomes "_" while "+"
// and "_" stay.
TEST(PackageName, FromManifestWithFallbacks) {
  struct Case {
    std::string manifest;
    bool pre;
    std::string name;
  };
  const Case cases[] = {
      {R"({"version":"1.2.3","name":{"en":"My Plugin!","ja":"プラグイン"}})", false,
       "My_Plugin-prod-v1.2.3.zip"},
      {R"({"version":"1.2.3","name":{"en":"Sample"}})", true, "Sample-pre-v1.2.3.zip"},
      {R"({"version":2,"name":{"en":"Sample"}})", false, "plugin-prod-v1.0.0.zip"},
      {R"({"name":{"en":"Sample"}})", false, "Sample-prod-v1.0.0.zip"},
      {R"({"version":"","name":{"en":""}})", false, "plugin-prod-v1.0.0.zip"},
      {R"({"version":null,"name":null})", false, "plugin-prod-v1.0.0.zip"},
      {"not json", false, "plugin-prod-v1.0.0.zip"},
      {R"({"version":"1.0.0+build_7","name":{"en":"x"}})", false, "x-prod-v1.0.0+build_7.zip"},
      {R"({"version":"2.0.0-rc/1","name":{"en":"x"}})", false, "x-prod-v2.0.0-rc_1.zip"},
  };
  for (const auto& c : cases) EXPECT_EQ(plugin::packageFileName(c.manifest, c.pre), c.name) << c.manifest;
}

// Whatever the version holds, the name stays one plain file name.
TEST(PackageName, VersionKeepsOnlyFileNameCharacters) {
  struct Case {
    std::string in, out;
  };
  // Unlike sanitizeFilename, nothing is collapsed or trimmed here: each character outside the kept
  // set becomes its own "_", which is why "1 0\t0\n" gives "1_0_0_". The count goes by character,
  // not byte: "β版" gives two underscores, the unfinished "\xe3\x81" one, and a lone "\x80" one.
  const Case cases[] = {{"1.0.0", "1.0.0"},
                        {"2.0.0-rc.1+sha.5", "2.0.0-rc.1+sha.5"},
                        {"1/../../x", "1_.._.._x"},
                        {"1\\2", "1_2"},
                        {"1 0\t0\n", "1_0_0_"},
                        {"β版", "__"},
                        {"1\xe3\x81", "1_"},
                        {"\x80x", "_x"},
                        {"..", ".."}};
  for (const auto& c : cases) EXPECT_EQ(plugin::versionForFilename(c.in), c.out) << c.in;
}

TEST(VersionBump, Candidates) {
  struct Case {
    std::string current, patch, minor, major;
  };
  // Missing parts count as zero and trailing text is ignored, so "2" reads as 2.0.0 and
  // "1.0.0-beta" as 1.0.0. In "v1.2.3" the first part reads as 0, giving a patch bump of 0.2.4.
  // Each bump resets the parts below it, so 1.4.9 gives 1.5.0.
  const Case cases[] = {{"1.4.9", "1.4.10", "1.5.0", "2.0.0"},
                        {"2", "2.0.1", "2.1.0", "3.0.0"},
                        {"1.0.0-beta", "1.0.1", "1.1.0", "2.0.0"},
                        {"v1.2.3", "0.2.4", "0.3.0", "1.0.0"},
                        {"", "0.0.1", "0.1.0", "1.0.0"}};
  for (const auto& c : cases) {
    auto v = prompt::versionCandidates(c.current);
    EXPECT_EQ(v.patch, c.patch) << c.current;
    EXPECT_EQ(v.minor, c.minor) << c.current;
    EXPECT_EQ(v.major, c.major) << c.current;
  }
}

// Only keys named exactly "version" change, at any depth and with any spacing around the colon.
// "versions", an escaped "version" inside another value, and the CRLF line ends stay byte for
// byte.
TEST(VersionBump, RewritesEveryVersionFieldAndNothingElse) {
  std::string in =
      "{\r\n  \"name\": \"x\",\r\n  \"version\":\"1.0.0\",\r\n  \"nested\": { \"version\" :  \"0.1\" },\r\n"
      "  \"versions\": \"keep\",\r\n  \"v\": \"\\\"version\\\"\"\r\n}";
  std::string out = project::replaceVersionFields(in, "2.0.0");
  EXPECT_EQ(
      out,
      "{\r\n  \"name\": \"x\",\r\n  \"version\":\"2.0.0\",\r\n  \"nested\": { \"version\" :  \"2.0.0\" },\r\n"
      "  \"versions\": \"keep\",\r\n  \"v\": \"\\\"version\\\"\"\r\n}");
  // Inserted literally, even with characters special to replacement patterns.
  EXPECT_EQ(project::replaceVersionFields(R"({"version": "1"})", "$1&\\0"), R"({"version": "$1&\0"})");
}

TEST(VersionBump, PackageJsonFile) {
  test::TempDir dir;
  EXPECT_TRUE(project::updatePackageJsonVersion(dir.path, "1.2.3"));  // missing: nothing to do
  EXPECT_FALSE(sys::exists(dir.path / "package.json"));
  dir.write("package.json", "{\n  \"version\": \"1.0.0\"\n}");
  ASSERT_TRUE(project::updatePackageJsonVersion(dir.path, "1.2.3"));
  EXPECT_EQ(dir.read("package.json"), "{\n  \"version\": \"1.2.3\"\n}");
  // After the rewrite the file's permission bits must be 0644.
  struct stat st {};
  ASSERT_EQ(stat((dir.path / "package.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// Sets both access and modification time to the given second, which is the value findLatestZipFile
// compares.
void touch(const test::TempDir& dir, const std::string& name, time_t mtime) {
  dir.write(name, "x");
  utimbuf t{mtime, mtime};
  utime((dir.path / name).c_str(), &t);
}

// Results are sorted and limited to the exact lower-case ".zip" ending. "d.zip" is a folder here
// because touch writes "d.zip/inner", and it is left out. A missing folder gives an empty list,
// not an error.
TEST(ZipFiles, ListsOnlyLowerCaseZipFiles) {
  test::TempDir dir;
  touch(dir, "b.zip", 100);
  touch(dir, "a.ZIP", 100);
  touch(dir, "c.zip.bak", 100);
  touch(dir, "d.zip/inner", 100);  // a folder named like a package
  touch(dir, "a.zip", 100);
  EXPECT_EQ(plugin::findZipFiles(dir.path), (std::vector<std::string>{"a.zip", "b.zip"}));
  EXPECT_TRUE(plugin::findZipFiles(dir.path / "missing").empty());
}

// "b.zip" beats "c.zip" at the same second because it comes first in the list passed in. Names
// that no longer exist are skipped, and a file dated second 0 gives "".
TEST(ZipFiles, NewestByModificationSecond) {
  test::TempDir dir;
  touch(dir, "a.zip", 1000);
  touch(dir, "b.zip", 3000);
  touch(dir, "c.zip", 3000);  // same second: the first in name order wins
  touch(dir, "d.zip", 2000);
  auto names = plugin::findZipFiles(dir.path);
  EXPECT_EQ(plugin::findLatestZipFile(dir.path, names), "b.zip");
  EXPECT_EQ(plugin::findLatestZipFile(dir.path, {"gone.zip", "a.zip"}), "a.zip");
  touch(dir, "old.zip", 0);
  EXPECT_EQ(plugin::findLatestZipFile(dir.path, {"old.zip"}), "");
}

}  // namespace
}  // namespace tavik
