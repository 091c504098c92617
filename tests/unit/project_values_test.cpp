// The value tables of frameworks, languages and package managers: names
// read back exactly, and only exactly.

#include <gtest/gtest.h>

#include "project/framework.hpp"
#include "project/package_manager.hpp"

namespace tavik::project {
namespace {

TEST(ProjectValues, EveryNameReadsBackAsItsValue) {
  for (const auto& row : kFrameworks) EXPECT_EQ(parseFramework(row.name), row.value) << row.name;
  for (const auto& row : kLanguages) EXPECT_EQ(parseLanguage(row.name), row.value) << row.name;
  for (const auto& row : kPackageManagers) EXPECT_EQ(parsePackageManager(row.name), row.value) << row.name;
}

TEST(ProjectValues, OtherTextsNameNothing) {
  for (const char* text : {"", "React", "react ", "solid", "typescript"}) {
    EXPECT_EQ(parseFramework(text), std::nullopt) << text;
  }
  for (const char* text : {"", "ts", "TypeScript", "react"})
    EXPECT_EQ(parseLanguage(text), std::nullopt) << text;
  for (const char* text : {"", "NPM", "deno", "npx"})
    EXPECT_EQ(parsePackageManager(text), std::nullopt) << text;
}

}  // namespace
}  // namespace tavik::project
