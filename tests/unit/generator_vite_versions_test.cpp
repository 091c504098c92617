/*
 * Table tests for viteHasBuildLock and parseRelease, which read text as major.minor.patch plus an
 * optional suffix; the lock answer is expected to follow how that release orders against 8.4.0.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "generator/vite_versions.hpp"

namespace tavik::generator {
namespace {

TEST(ViteVersions, ReleaseTextsAndTheBuildLock) {
  struct Case {
    std::string text;
    std::optional<bool> lock;  // nothing: not a release
  };
  // A '-' suffix ranks below its plain release, so 8.4.0-beta.1 is false while 9.0.0-beta.1 is
  // true; 10.0.0 true and 7.10.0 false show the parts compare as numbers, not text; an unreadably
  // large number gives nothing.
  const Case cases[] = {
      {"8.4.0", true},
      {"8.4.2+build.7", true},
      {"9.0.0-beta.1", true},
      {"10.0.0", true},
      {"8.4.0-beta.1", false},
      {"8.3.99", false},
      {"7.10.0", false},
      {"8.4", std::nullopt},
      {"8.4.x", std::nullopt},
      {"8.4.0beta", std::nullopt},
      {"-8.4.0", std::nullopt},
      {"v8.4.0", std::nullopt},
      {"99999999999.0.0", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(viteHasBuildLock(c.text), c.lock) << c.text;
}

TEST(ViteVersions, ReleaseKeepsWhatFollowsThePatchNumber) {
  auto release = parseRelease("22.12.3-rc.1");
  ASSERT_TRUE(release);
  EXPECT_EQ(release->major, 22);
  EXPECT_EQ(release->minor, 12);
  EXPECT_EQ(release->patch, 3);
  EXPECT_EQ(release->rest, "-rc.1");
}

}  // namespace
}  // namespace tavik::generator
