/*
 * Checks that both the long and short version flags exit with 0, print exactly one version line on
 * stdout and leave stderr empty.
 */
#include <gtest/gtest.h>

#include "support/tavik_runner.hpp"

namespace tavik::test {
namespace {

TEST(Version, RootFlagPrintsExactText) {
  for (const char* flag : {"--version", "-v"}) {
    auto r = runTavik({flag});
    EXPECT_EQ(r.status, 0) << flag;
    EXPECT_EQ(r.out, "tavik version 0.5.1\n") << flag;
    EXPECT_EQ(r.err, "") << flag;
  }
}

}  // namespace
}  // namespace tavik::test
