// The value tables of frameworks, languages and package managers: the names
// files and flags use, read back exactly and only exactly, and written out
// again; the entry extensions.

#include <gtest/gtest.h>

#include <iterator>
#include <utility>

#include "project/framework.hpp"
#include "project/package_manager.hpp"

namespace tavik::project {
namespace {

// Each table below pairs a name with its value, and the loop checks both directions, so parsing
// and naming must undo each other on every listed entry.
TEST(ProjectValues, EveryNameReadsBackAsItsValueAndIsWrittenAsItself) {
  const std::pair<const char*, Framework> frameworks[] = {
      {"react", Framework::kReact},
      {"vue", Framework::kVue},
      {"svelte", Framework::kSvelte},
      {"vanilla", Framework::kVanilla},
  };
  // Comparing the row count with the size of kFrameworks makes the test fail when a framework is
  // added to the table but not here.
  EXPECT_EQ(std::size(frameworks), kFrameworks.size());
  for (const auto& [text, value] : frameworks) {
    // The text is streamed after the check so that a failure shows which name broke.
    EXPECT_EQ(parseFramework(text), value) << text;
    EXPECT_EQ(name(value), text);
  }
  // The same two-way check for languages; the count again ties this list to kLanguages.
  const std::pair<const char*, Language> languages[] = {
      {"typescript", Language::kTypeScript},
      {"javascript", Language::kJavaScript},
  };
  EXPECT_EQ(std::size(languages), kLanguages.size());
  for (const auto& [text, value] : languages) {
    EXPECT_EQ(parseLanguage(text), value) << text;
    EXPECT_EQ(name(value), text);
  }
  // The same two-way check for package managers; the count ties this list to kPackageManagers.
  const std::pair<const char*, PackageManager> managers[] = {
      {"npm", PackageManager::kNpm},
      {"pnpm", PackageManager::kPnpm},
      {"yarn", PackageManager::kYarn},
      {"bun", PackageManager::kBun},
  };
  EXPECT_EQ(std::size(managers), kPackageManagers.size());
  for (const auto& [text, value] : managers) {
    EXPECT_EQ(parsePackageManager(text), value) << text;
    EXPECT_EQ(name(value), text);
  }
}

// Near misses are refused with nullopt: a different case, a trailing space, an unknown name, and a
// name that is valid only in another table, such as typescript as a framework or react as a
// language.
TEST(ProjectValues, OtherTextsNameNothing) {
  for (const char* text : {"", "React", "react ", "solid", "typescript"}) {
    EXPECT_EQ(parseFramework(text), std::nullopt) << text;
  }
  for (const char* text : {"", "ts", "TypeScript", "react"})
    EXPECT_EQ(parseLanguage(text), std::nullopt) << text;
  for (const char* text : {"", "NPM", "deno", "npx"})
    EXPECT_EQ(parsePackageManager(text), std::nullopt) << text;
}

// All eight pairs of the four frameworks and two languages are listed.
TEST(ProjectValues, EntryExtensionOfEveryFrameworkAndLanguage) {
  struct Case {
    Framework framework;
    Language language;
    const char* extension;
  };
  // Only React takes a JSX extension (.tsx or .jsx); Vue gives .ts even with JavaScript; Svelte
  // and Vanilla follow the language with .ts or .js.
  const Case cases[] = {
      {Framework::kReact, Language::kTypeScript, ".tsx"},
      {Framework::kReact, Language::kJavaScript, ".jsx"},
      {Framework::kVue, Language::kTypeScript, ".ts"},
      {Framework::kVue, Language::kJavaScript, ".ts"},
      {Framework::kSvelte, Language::kTypeScript, ".ts"},
      {Framework::kSvelte, Language::kJavaScript, ".js"},
      {Framework::kVanilla, Language::kTypeScript, ".ts"},
      {Framework::kVanilla, Language::kJavaScript, ".js"},
  };
  for (const auto& c : cases) {
    // A failure names the pair, for example vue/javascript.
    EXPECT_EQ(entryExtension(c.framework, c.language), c.extension)
        << name(c.framework) << "/" << name(c.language);
  }
}

}  // namespace
}  // namespace tavik::project
