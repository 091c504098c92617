#pragma once
// Helpers for the tests that run against a real Secret Service.

#include <string>

#include <gtest/gtest.h>

#include "support/tavik_runner.hpp"

namespace tavik::test {

// A domain unique to the running test, so tests sharing one keyring never
// see each other's entries.
inline std::string testDomain(const std::string& suffix = "") {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string(info->test_suite_name()) + "-" + info->name() + suffix + ".nimbase.example";
}

}  // namespace tavik::test
