#include <gtest/gtest.h>

#include "generator/eslint.hpp"
#include "support/generated_project.hpp"
#include "support/project_values.hpp"
#include "support/tavik_runner.hpp"

namespace tavik::generator {
namespace {

using test::TempDir;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(GeneratorESLint, EveryVariantIsValidModuleSyntaxWithItsImports) {
  struct Case {
    std::string framework, language;
    std::vector<std::string> imports;  // beyond js and globals
    std::string files;                 // the main object's files, or empty
  };
  const Case cases[] = {
      {"vanilla", "javascript", {}, "'**/*.js'"},
      {"vanilla", "typescript", {"import tseslint from 'typescript-eslint';"}, "'**/*.ts'"},
      {"react",
       "javascript",
       {"import reactHooks from 'eslint-plugin-react-hooks';",
        "import reactRefresh from 'eslint-plugin-react-refresh';"},
       "'**/*.{js,jsx}'"},
      {"react",
       "typescript",
       {"import tseslint from 'typescript-eslint';", "import reactHooks from 'eslint-plugin-react-hooks';",
        "import reactRefresh from 'eslint-plugin-react-refresh';"},
       "'**/*.{ts,tsx}'"},
      {"vue", "javascript", {"import pluginVue from 'eslint-plugin-vue';"}, "'**/*.{js,vue}'"},
      {"vue",
       "typescript",
       {"import tseslint from 'typescript-eslint';", "import pluginVue from 'eslint-plugin-vue';"},
       "'**/*.{ts,vue}'"},
      {"svelte", "javascript", {"import svelte from 'eslint-plugin-svelte';"}, ""},
      {"svelte",
       "typescript",
       {"import tseslint from 'typescript-eslint';", "import svelte from 'eslint-plugin-svelte';",
        "import svelteParser from 'svelte-eslint-parser';"},
       "'**/*.svelte'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.framework + "/" + c.language);
    TempDir dir;
    ASSERT_TRUE(generateEslintConfig(dir.path, test::framework(c.framework), test::language(c.language)));
    const std::string text = dir.read("eslint.config.js");
    EXPECT_EQ(text.rfind("import js from '@eslint/js';\nimport globals from 'globals';\n", 0), 0u);
    size_t importLines = 0;
    for (size_t p = 0; (p = text.find("\nimport ", p)) != std::string::npos; ++p) ++importLines;
    EXPECT_EQ(importLines, 1 + c.imports.size());  // every import but the first follows a line break
    for (const auto& i : c.imports) EXPECT_TRUE(has(text, i + "\n")) << i;
    const bool ts = c.language == "typescript";
    EXPECT_TRUE(has(text, ts ? "export default tseslint.config(\n  { ignores: ['dist', '.tavik'] },\n"
                             : "export default [\n  { ignores: ['dist', '.tavik'] },\n"));
    EXPECT_EQ(text.substr(text.size() - 3), ts ? ");\n" : "];\n");
    if (!c.files.empty()) {
      EXPECT_TRUE(has(text, "files: [" + c.files + "]"));
    }
    if (c.framework == "svelte") {
      EXPECT_TRUE(has(text, "...globals.browser,\n        ...globals.node,"));
      EXPECT_FALSE(has(text, "ecmaVersion"));
    } else {
      EXPECT_TRUE(has(text, "ecmaVersion: 2020,\n      globals: globals.browser,"));
    }
    if (c.framework == "react") {
      EXPECT_TRUE(has(text, "...reactHooks.configs.recommended.rules,"));
      EXPECT_TRUE(
          has(text, "'react-refresh/only-export-components': ['warn', { allowConstantExport: true }]"));
    }

    // The module must parse: node checks its syntax without resolving imports.
    dir.write("check.mjs", text);
    auto r = test::runProgram("node", {"--check", (dir.path / "check.mjs").string()});
    EXPECT_EQ(r.status, 0) << r.err;
  }
}

TEST(GeneratorESLint, ExistingFileIsLeftByteForByte) {
  TempDir dir;
  const std::string mine = "// my own rules\r\nexport default [];";
  dir.write("eslint.config.js", mine);
  ASSERT_TRUE(generateEslintConfig(dir.path, test::framework("react"), test::language("typescript")));
  EXPECT_EQ(dir.read("eslint.config.js"), mine);

  // Even a dangling symbolic link of that name counts as existing.
  TempDir linked;
  std::filesystem::create_symlink("nowhere.js", linked.path / "eslint.config.js");
  ASSERT_TRUE(generateEslintConfig(linked.path, test::framework("vue"), test::language("javascript")));
  EXPECT_TRUE(std::filesystem::is_symlink(linked.path / "eslint.config.js"));
  EXPECT_FALSE(std::filesystem::exists(linked.path / "nowhere.js"));
}

TEST(GeneratorESLint, WriteFailureIsReported) {
  TempDir dir;
  EXPECT_FALSE(
      generateEslintConfig(dir.path / "missing", test::framework("vanilla"), test::language("javascript")));
}

}  // namespace
}  // namespace tavik::generator
