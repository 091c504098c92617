// The framework package table as the framework switch reads it, the packages
// a project declares, and the framework and language read from a project.

#include <gtest/gtest.h>

#include "generator/framework_packages.hpp"
#include "project/detect.hpp"
#include "project/package_json.hpp"
#include "support/project_values.hpp"
#include "support/tavik_runner.hpp"

namespace tavik::test {
namespace {

using Names = std::vector<std::string>;

TEST(FrameworkPackages, AllPackagesOnceInOrder) {
  EXPECT_EQ(
      generator::getAllFrameworkPackages(),
      (Names{"react", "react-dom", "@vitejs/plugin-react", "eslint-plugin-react-hooks",
             "eslint-plugin-react-refresh", "@types/react", "@types/react-dom", "vue", "@vitejs/plugin-vue",
             "eslint-plugin-vue", "vue-eslint-parser", "vue-tsc", "svelte", "@sveltejs/vite-plugin-svelte",
             "eslint-plugin-svelte", "svelte-eslint-parser", "svelte-check"}));
}

TEST(FrameworkPackages, ListsOfACombination) {
  struct Case {
    const char* framework;
    const char* language;
    Names runtime, dev;
  } cases[] = {
      {"react",
       "typescript",
       {"react@^18.3.0", "react-dom@^18.3.0"},
       {"@vitejs/plugin-react@^6.0.0", "eslint-plugin-react-hooks@^7.1.0",
        "eslint-plugin-react-refresh@^0.5.1", "@types/react@^18.3.0", "@types/react-dom@^18.3.0"}},
      {"react",
       "javascript",
       {"react@^18.3.0", "react-dom@^18.3.0"},
       {"@vitejs/plugin-react@^6.0.0", "eslint-plugin-react-hooks@^7.1.0",
        "eslint-plugin-react-refresh@^0.5.1"}},
      {"vue",
       "typescript",
       {"vue@^3.5.0"},
       {"@vitejs/plugin-vue@^6.0.0", "eslint-plugin-vue@^10.8.0", "vue-eslint-parser@^10.4.2",
        "vue-tsc@^2.0.0"}},
      {"svelte",
       "javascript",
       {"svelte@^5.0.0"},
       {"@sveltejs/vite-plugin-svelte@^7.0.0", "eslint-plugin-svelte@^3.15.0",
        "svelte-eslint-parser@^1.0.0"}},
      {"vanilla", "typescript", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.framework) + " " + c.language);
    auto lists = generator::frameworkPackages(test::framework(c.framework), test::language(c.language));
    EXPECT_EQ(lists.runtime, c.runtime);
    EXPECT_EQ(lists.dev, c.dev);
  }
}

TEST(FrameworkPackages, DeclaredPackagesInListOrder) {
  const Names asked{"vue", "react-dom", "react", "svelte", "@types/react"};
  struct Case {
    const char* name;
    const char* packageJson;  // null: no file
    Names found;
  } cases[] = {
      {"both sections, list order",
       R"({"devDependencies": {"@types/react": "1"}, "dependencies": {"react": "1", "react-dom": "1"}})",
       {"react-dom", "react", "@types/react"}},
      {"a name elsewhere does not count",
       R"({"name": "vue", "peerDependencies": {"svelte": "1"}, "dependencies": []})",
       {}},
      {"not an object", R"(["react"])", {}},
      {"not JSON", "{", {}},
      {"no package.json", nullptr, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.packageJson) dir.write("package.json", c.packageJson);
    EXPECT_EQ(project::declaredPackages(dir.path, asked), c.found);
  }
}

TEST(ProjectDetect, FrameworkFromPackageJsonLanguageFromFiles) {
  struct Case {
    const char* packageJson;  // null: no file
    const char* file;         // created besides package.json, or null
    const char* framework;
    const char* language;
  } cases[] = {
      {R"({"dependencies": {"vue": "1", "react": "1"}})", "tsconfig.json", "react", "typescript"},
      {R"({"dependencies": {"react-dom": "1", "svelte": "1"}})", "src/main/main.tsx", "svelte", "typescript"},
      // Vue entries are main.ts in JavaScript projects too.
      {R"({"keywords": ["vue"]})", "src/main/main.ts", "vue", "javascript"},
      {R"({"keywords": ["vue"]})", "tsconfig.json", "vue", "typescript"},
      {R"({"devDependencies": {"vite": "1"}})", "src/main/main.js", "vanilla", "javascript"},
      {nullptr, nullptr, "vanilla", "javascript"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.packageJson ? c.packageJson : "no package.json");
    TempDir dir;
    if (c.packageJson) dir.write("package.json", c.packageJson);
    if (c.file) dir.write(c.file, "");
    EXPECT_EQ(project::name(project::detectCurrentFramework(dir.path)), c.framework);
    EXPECT_EQ(project::name(project::detectCurrentLanguage(dir.path)), c.language);
  }
}

}  // namespace
}  // namespace tavik::test
