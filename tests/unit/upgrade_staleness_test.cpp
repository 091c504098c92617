// Which step of the upgrade an earlier release's vite.config.ts needs: the
// staleness check before every command and the upgrade's list read it from
// the same rule, so a text is outdated exactly when the list names a step.

#include <gtest/gtest.h>

#include <string>

#include "upgrade/staleness.hpp"

namespace tavik::upgrade {
namespace {

struct AgeCase {
  const char* what;
  std::string text;
  ViteConfigAge age;
};

const std::string kCurrent =
    "patchBrowserFalse(); denyProtectedFiles(); process.env.TAVIK_HMR; loadUserViteConfig";

TEST(ViteConfigAge, EachReleaseStepFromTheOldestMarker) {
  const AgeCase cases[] = {
      {"current", kCurrent, ViteConfigAge::kCurrent},
      {"Vite 6 hook", kCurrent + " handleHotUpdate rollupOptions", ViteConfigAge::kBeforeVite7},
      {"Rollup options", kCurrent + " build: { rollupOptions: {} }", ViteConfigAge::kBeforeVite8},
      {"esbuild options", kCurrent + " esbuild: {}", ViteConfigAge::kBeforeVite8},
      {"no browser patch", "denyProtectedFiles(); TAVIK_HMR; loadUserViteConfig",
       ViteConfigAge::kNoBrowserPatch},
      {"no file guard", "patchBrowserFalse(); TAVIK_HMR; loadUserViteConfig", ViteConfigAge::kNoFileGuard},
      {"no hot replacement", "patchBrowserFalse(); denyProtectedFiles(); loadUserViteConfig",
       ViteConfigAge::kNoHotReplacement},
      {"no user configuration", "patchBrowserFalse(); denyProtectedFiles(); TAVIK_HMR",
       ViteConfigAge::kNoUserConfig},
      {"empty file", "", ViteConfigAge::kNoBrowserPatch},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(viteConfigAge(c.text), c.age) << c.what;
    EXPECT_EQ(isViteConfigOutdated(c.text), c.age != ViteConfigAge::kCurrent) << c.what;
  }
}

}  // namespace
}  // namespace tavik::upgrade
