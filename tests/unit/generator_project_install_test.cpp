// Every framework/language combination of a generated project installs with
// npm, and the packages its starters import resolve from the project.

#include <gtest/gtest.h>

#include <algorithm>

#include "generator/project.hpp"
#include "support/generated_project.hpp"
#include "support/tavik_runner.hpp"

namespace tavik::test {

// Readable parameter in test names and failure reports.

namespace {

class GeneratedProjectInstall : public ::testing::TestWithParam<Combination> {};

TEST_P(GeneratedProjectInstall, InstallsWithNpm) {
  const auto& c = GetParam();
  auto dir = installedProject(c.framework, c.language);
  ASSERT_TRUE(dir) << dir.error().text();

  RunOptions options;
  options.dir = *dir;
  for (const auto& [k, v] : npmEnvironment()) options.env[k] = v;
  // npm agrees that every declared package is installed at a matching version.
  auto ls = runProgram("npm", {"ls", "--depth=0"}, options);
  EXPECT_EQ(ls.status, 0) << ls.out << ls.err;

  // The packages the starters and the build import resolve from the project.
  std::vector<std::string> packages = {"vite"};
  if (c.framework == "react")
    packages.insert(packages.end(), {"react", "react-dom/client", "@vitejs/plugin-react"});
  if (c.framework == "vue") packages.insert(packages.end(), {"vue", "@vitejs/plugin-vue"});
  if (c.framework == "svelte") packages.insert(packages.end(), {"svelte", "@sveltejs/vite-plugin-svelte"});
  if (c.language == "typescript") packages.push_back("typescript");
  std::string script = "const r = (p) => import.meta.resolve(p);\n";
  for (const auto& p : packages) script += "console.log(r('" + p + "'));\n";
  options.env["NODE_OPTIONS"] = "--experimental-import-meta-resolve";
  auto resolved = runProgram("node", {"--input-type=module", "-e", script}, options);
  EXPECT_EQ(resolved.status, 0) << resolved.err;
  EXPECT_EQ(std::count(resolved.out.begin(), resolved.out.end(), '\n'), static_cast<long>(packages.size()))
      << resolved.out;
}

INSTANTIATE_TEST_SUITE_P(EveryCombination, GeneratedProjectInstall, ::testing::ValuesIn(allCombinations()),
                         [](const auto& info) { return combinationName(info.param); });

}  // namespace
}  // namespace tavik::test
