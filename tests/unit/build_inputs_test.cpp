// The fingerprint of a project's build inputs: which files count, their
// digests, and the first difference between two fingerprints.
#include <gtest/gtest.h>

#include <set>

#include "plugin/build_inputs.hpp"
#include "support/tavik_runner.hpp"

namespace tavik {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// The files of a project folder, the tool's and the user's, and whether each
// is a build input.
TEST(BuildInputs, EveryFileCountsButOutputsAndTheToolsOwnFolders) {
  TempDir dir;
  // Each path paired with whether it must appear among the inputs. node_modules is left out at any
  // depth, while .git and dist are left out only at the top: docs/.git/HEAD and
  // nested/dist/file.txt count, and so does distribution/. Inside .tavik some files count and some
  // do not; dist.configured.txt counts even though dist.config/ does not.
  const std::pair<const char*, bool> files[] = {
      {"src/main/main.tsx", true},
      {"src/main/node_modules/x.js", false},
      {".env", true},
      {".env.production", true},
      {"icon.png", true},
      {"package.json", true},
      {"package-lock.json", true},
      {"tsconfig.json", true},
      {"tsconfig.node.json", true},
      {"public/robots.txt", true},
      {".tavik/vite.config.ts", true},
      {".tavik/manifest.json", true},
      {".tavik/config.json", true},
      {".tavik/keys/private.prod.ppk", true},
      {".tavik/managed/loader.meta.json", false},
      {".tavik/certs/localhost.pem", false},
      {".tavik/tavik.lock", false},
      {".tavik/dist.previous/a.zip", false},
      {".tavik/dist.discarded-123/a.zip", false},
      {".tavik/dist.config/config.js", false},
      {".tavik/dist.configured.txt", true},
      {".tavik/vite.config.ts.timestamp-1765000000000-1a2b3c.mjs", false},
      {".tavik-backup-20260101-120000/package.json", false},
      {"dist/Sample-prod-v1.0.0.zip", false},
      {"distribution/notes.txt", true},
      {"node_modules/vite/package.json", false},
      {".git/HEAD", false},
      {"docs/.git/HEAD", true},
      {"nested/dist/file.txt", true},
  };
  std::set<std::string> expected;
  for (const auto& [path, counts] : files) {
    // Each file holds its own path, so no two files have the same contents.
    dir.write(path, path);
    if (counts) expected.insert(path);
  }
  auto inputs = plugin::fingerprintBuildInputs(dir.path);
  ASSERT_TRUE(inputs) << inputs.error().text();
  std::set<std::string> found;
  // Each input pairs a relative, slash-separated path with its digest; only the paths are compared
  // here.
  for (const auto& [path, digest] : *inputs) found.insert(path);
  EXPECT_EQ(found, expected);
}

TEST(BuildInputs, DigestsAreOfTheContents) {
  TempDir dir;
  dir.write("a.txt", "abc");
  dir.write("empty.txt", "");
  // A link to a file is digested by its target's contents. A dangling link or a link to a folder
  // is recorded as "link:" followed by its target text. The empty folder itself appears nowhere in
  // the result.
  fs::create_symlink("a.txt", dir.path / "link.txt");
  fs::create_symlink("nowhere", dir.path / "dangling");
  fs::create_directories(dir.path / "folder");
  fs::create_symlink("folder", dir.path / "folder-link");
  auto inputs = plugin::fingerprintBuildInputs(dir.path);
  ASSERT_TRUE(inputs) << inputs.error().text();
  const plugin::BuildInputs expected{
      // SHA-256 of "abc" and of nothing, as FIPS 180-2 gives them.
      {"a.txt", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"empty.txt", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"link.txt", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"dangling", "link:nowhere"},
      {"folder-link", "link:folder"},
  };
  EXPECT_EQ(*inputs, expected);
}

TEST(BuildInputs, FirstChangeNamesTheFile) {
  // Each case compares `now` with `before` and expects the message for the first path, in path
  // order, where they differ: a changed digest, an added path or a removed one. Equal sets give
  // nullopt, and an empty `now` reports the first path, a, as removed.
  const plugin::BuildInputs before{{"a", "1"}, {"c", "3"}, {"e", "5"}};
  struct Case {
    plugin::BuildInputs now;
    std::optional<std::string> change;
  } cases[] = {
      {{{"a", "1"}, {"c", "3"}, {"e", "5"}}, std::nullopt},
      {{{"a", "1"}, {"c", "4"}, {"e", "5"}}, "c が変更されています"},
      {{{"a", "1"}, {"b", "2"}, {"c", "3"}, {"e", "5"}}, "b が追加されています"},
      {{{"a", "1"}, {"e", "5"}}, "c が削除されています"},
      {{{"a", "1"}, {"c", "3"}}, "e が削除されています"},
      {{{"a", "1"}, {"c", "3"}, {"e", "5"}, {"f", "6"}}, "f が追加されています"},
      {{}, "a が削除されています"},
  };
  for (const auto& c : cases) EXPECT_EQ(plugin::firstInputChange(before, c.now), c.change);
}

TEST(BuildInputs, RecordBelongsToThePackageBytes) {
  TempDir dir;
  // The record is written next to the package as p.zip.inputs.json and tied to the string passed
  // with it. Reading with another string, or from a record that is not valid JSON, gives no record
  // rather than an error.
  const fs::path package = dir.write("dist/p.zip", "zip");
  const plugin::BuildInputs inputs{{"src/a.ts", "1"}};
  ASSERT_TRUE(plugin::writeBuildRecord(package, "aaaa", inputs));
  EXPECT_TRUE(fs::exists(dir.path / "dist/p.zip.inputs.json"));
  EXPECT_EQ(plugin::readBuildRecord(package, "aaaa"), inputs);
  // Another package now under that name, or a broken record: no record.
  EXPECT_EQ(plugin::readBuildRecord(package, "bbbb"), std::nullopt);
  dir.write("dist/p.zip.inputs.json", "{");
  EXPECT_EQ(plugin::readBuildRecord(package, "aaaa"), std::nullopt);
}

}  // namespace
}  // namespace tavik
