// Real ESLint loads every generated configuration and parses every source
// file the configuration covers in a freshly generated project.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>

#include "generator/eslint.hpp"
#include "generator/project.hpp"
#include "support/generated_project.hpp"
#include "support/project_values.hpp"
#include "support/tavik_runner.hpp"

namespace tavik::test {

// Readable parameter in test names and failure reports.

namespace {

const std::vector<std::string> kEslintPackages = {
    "eslint@^10",
    "@eslint/js@^10",
    "globals@^17",
    "typescript-eslint@^8",
    "eslint-plugin-react-hooks@^7",
    "eslint-plugin-react-refresh@^0.5",
    "eslint-plugin-vue@^10",
    "eslint-plugin-svelte@^3",
    "svelte-eslint-parser@^1",
    "typescript@^5.6",
    "svelte@^5",
    "vue@^3.5",
};

// The source extensions a variant's configuration covers.
std::set<std::string> coveredExtensions(const Combination& c) {
  const bool ts = c.language == "typescript";
  if (c.framework == "react")
    return ts ? std::set<std::string>{".ts", ".tsx"} : std::set<std::string>{".js", ".jsx"};
  if (c.framework == "vue")
    return ts ? std::set<std::string>{".ts", ".vue"} : std::set<std::string>{".js", ".vue"};
  if (c.framework == "svelte")
    return ts ? std::set<std::string>{".js", ".ts", ".svelte"} : std::set<std::string>{".js", ".svelte"};
  return ts ? std::set<std::string>{".ts"} : std::set<std::string>{".js"};
}

class GeneratedESLintConfig : public ::testing::TestWithParam<Combination> {};

TEST_P(GeneratedESLintConfig, LoadsAndParsesTheStarters) {
  const auto& c = GetParam();
  auto tools = installedPackages("eslint-tools", kEslintPackages);
  ASSERT_TRUE(tools) << tools.error().text();

  // The project sits inside the tools folder so that its configuration's
  // imports resolve from there.
  const fs::path project = *tools / ("work-" + combinationName(c));
  fs::remove_all(project);
  fs::create_directories(project);
  ASSERT_TRUE(generator::generateProject(project, sampleAnswers(c.framework, c.language)));
  ASSERT_TRUE(
      generator::generateEslintConfig(project, test::framework(c.framework), test::language(c.language)));

  RunOptions options;
  options.dir = project;
  auto r = runProgram((*tools / "node_modules/.bin/eslint").string(), {"--format", "json", "."}, options);
  // 0: clean, 1: rule findings; 2 would be a configuration or crash error.
  ASSERT_TRUE(r.status == 0 || r.status == 1) << r.status << "\n" << r.out << r.err;
  auto results = nlohmann::json::parse(r.out);

  std::set<std::string> linted;
  for (const auto& file : results) {
    const std::string path = fs::relative(file["filePath"].get<std::string>(), project).string();
    linted.insert(path);
    for (const auto& m : file["messages"]) {
      EXPECT_FALSE(m.value("fatal", false)) << path << ": " << m.dump();
      EXPECT_NE(m.value("ruleId", std::string()), "no-undef") << path << ": " << m.dump();
    }
  }
  const auto extensions = coveredExtensions(c);
  for (const auto& e : fs::recursive_directory_iterator(project / "src")) {
    if (!e.is_regular_file() || !extensions.count(e.path().extension().string())) continue;
    EXPECT_TRUE(linted.count(fs::relative(e.path(), project).string())) << e.path();
  }
  fs::remove_all(project);
}

INSTANTIATE_TEST_SUITE_P(EveryCombination, GeneratedESLintConfig, ::testing::ValuesIn(allCombinations()),
                         [](const auto& info) { return combinationName(info.param); });

}  // namespace
}  // namespace tavik::test
