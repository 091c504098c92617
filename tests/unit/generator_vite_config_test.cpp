// The generated .tavik/vite.config.ts: slots per framework and language,
// the whole text against the template files of the source tree filled in by
// hand, markers, and how the file is written. Its behaviour under real Vite is
// covered by tests/cli/vite_project_test.cpp.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <vector>

#include "generator/vite_config.hpp"
#include "support/project_values.hpp"
#include "support/tavik_runner.hpp"

namespace tavik::generator {
namespace {

using test::TempDir;

// Splits on newlines with getline, so a trailing newline adds no empty last element and a final
// line without one is still kept.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Matches a whole line, not a substring.
bool containsLine(const std::string& text, const std::string& line) {
  auto all = lines(text);
  return std::find(all.begin(), all.end(), line) != all.end();
}

std::string lower(std::string s) {
  // Each char goes through unsigned char, because std::tolower is undefined for negative values
  // other than EOF.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// A template file as it is in the source tree.
std::string templateFile(const std::string& name) {
  return test::readText(std::filesystem::path(TAVIK_SOURCE_DIR) / "src/generator/templates" / name);
}

void replaceOnce(std::string& text, const std::string& slot, const std::string& value) {
  // Replaces only the first occurrence; a missing slot is a fatal failure that returns from this
  // helper and leaves the text unchanged.
  const auto at = text.find(slot);
  ASSERT_NE(at, std::string::npos) << slot;
  text.replace(at, slot.size(), value);
}

struct SlotCase {
  std::string framework, language;
  std::string importLine;      // fifth line of the file
  std::string ext;             // entry extension everywhere
  std::string middlewareList;  // plug-ins of the middleware's compiler
  std::string pluginsLine;     // the plugins member

  // The expected text: the template files of the source tree with this
  // case's values put in by hand.
  std::string expectedText() const {
    // Fills the source template in the same places render does, one occurrence at a time.
    std::string text = templateFile("vite.config.ts");
    replaceOnce(text, "{{pluginImport}}", importLine);
    // The dev-server page is its own template, inserted whole.
    replaceOnce(text, "{{devServerPage}}", templateFile("dev-server-page.html"));
    // entryExtension occurs three times, so each pass replaces the first one still left.
    for (int i = 0; i < 3; ++i) replaceOnce(text, "{{entryExtension}}", ext);
    // The brackets are part of the replaced text, so middlewareList carries its own, for example
    // "[react()]", or "[]" for vanilla.
    replaceOnce(text, "[{{middlewarePlugins}}]", middlewareList);
    // The whole plugins line is replaced, indentation included, giving for example "  plugins:
    // [react(), tavikMiddleware()],".
    replaceOnce(text, "  plugins: [{{plugins}}],", "  " + pluginsLine);
    return text;
  }
};

// Lets gtest print a case as framework/language in failure messages.
void PrintTo(const SlotCase& c, std::ostream* os) { *os << c.framework << "/" << c.language; }

class ViteConfigSlots : public ::testing::TestWithParam<SlotCase> {};

TEST_P(ViteConfigSlots, FillsEverySlotForTheCombination) {
  const SlotCase& c = GetParam();
  const auto rendered = renderViteConfig(test::framework(c.framework), test::language(c.language));
  ASSERT_TRUE(rendered) << rendered.error().text();
  const std::string& text = *rendered;
  EXPECT_EQ(text, c.expectedText());
  const auto all = lines(text);
  ASSERT_GT(all.size(), 6u);
  EXPECT_EQ(all[0], "import { defineConfig, build, loadConfigFromFile, mergeConfig } from 'vite'");
  // The import line follows the four fixed imports and is followed by a blank line; for vanilla,
  // index 4 and index 5 are both empty.
  EXPECT_EQ(all[4], c.importLine);  // after the four fixed imports; empty for vanilla
  EXPECT_EQ(all[5], "");
  // For React/JavaScript this must read path.join(projectRoot, 'src', kind, 'main.jsx').
  EXPECT_NE(text.find("path.join(projectRoot, 'src', kind, 'main" + c.ext + "')"), std::string::npos);
  EXPECT_NE(text.find("await buildEntry(kind, entryPath, " + c.middlewareList + ")"), std::string::npos);
  EXPECT_TRUE(containsLine(text, "  " + c.pluginsLine)) << c.pluginsLine;
  EXPECT_NE(text.find("{ config: path.resolve(projectRoot, 'src/config/main" + c.ext + "') }"),
            std::string::npos);
  EXPECT_NE(text.find("{ main: path.resolve(projectRoot, 'src/main/main" + c.ext + "') }"),
            std::string::npos);
  // Any "{{" left in the output means a slot stayed unfilled.
  EXPECT_EQ(text.find("{{"), std::string::npos) << "a slot was left unfilled";
  // The plugins member is the first member of the managed configuration,
  // which the export merges with the user's own.
  auto exportAt = std::find(all.begin(), all.end(), "const managedConfig = {");
  ASSERT_NE(exportAt, all.end());
  // The plugins line must come right after const managedConfig = {.
  EXPECT_EQ(*(exportAt + 1), "  " + c.pluginsLine);
}

// Named so that the write test below can compare against the same expected text.
const SlotCase kReactJavaScript{"react", "javascript", "import react from '@vitejs/plugin-react'",
                                ".jsx",  "[react()]",  "plugins: [react(), tavikMiddleware()],"};
const SlotCase kVanillaTypeScript{"vanilla", "typescript", "", ".ts", "[]", "plugins: [tavikMiddleware()],"};

// All eight combinations; the name generator gives test names such as react_typescript.
INSTANTIATE_TEST_SUITE_P(
    AllCombinations, ViteConfigSlots,
    ::testing::Values(SlotCase{"react", "typescript", "import react from '@vitejs/plugin-react'", ".tsx",
                               "[react()]", "plugins: [react(), tavikMiddleware()],"},
                      kReactJavaScript,
                      SlotCase{"vue", "typescript", "import vue from '@vitejs/plugin-vue'", ".ts", "[vue()]",
                               "plugins: [vue(), tavikMiddleware()],"},
                      SlotCase{"vue", "javascript", "import vue from '@vitejs/plugin-vue'", ".ts", "[vue()]",
                               "plugins: [vue(), tavikMiddleware()],"},
                      SlotCase{"svelte", "typescript",
                               "import { svelte } from '@sveltejs/vite-plugin-svelte'", ".ts", "[svelte()]",
                               "plugins: [svelte(), tavikMiddleware()],"},
                      SlotCase{"svelte", "javascript",
                               "import { svelte } from '@sveltejs/vite-plugin-svelte'", ".js", "[svelte()]",
                               "plugins: [svelte(), tavikMiddleware()],"},
                      kVanillaTypeScript,
                      SlotCase{"vanilla", "javascript", "", ".js", "[]", "plugins: [tavikMiddleware()],"}),
    [](const auto& info) { return info.param.framework + "_" + info.param.language; });

// Every combination must define patchBrowserFalse and call it at top level, and must contain none
// of the legacy option names in any letter case; the check lowers both sides before searching.
TEST(ViteConfig, CarriesTheCurrentMarkerAndNoLegacyOne) {
  for (const char* framework : {"react", "vue", "svelte", "vanilla"}) {
    for (const char* language : {"typescript", "javascript"}) {
      const std::string text = renderViteConfig(test::framework(framework), test::language(language)).value();
      EXPECT_NE(text.find("function patchBrowserFalse()"), std::string::npos);
      EXPECT_NE(text.find("\npatchBrowserFalse()\n"), std::string::npos) << "the patch runs on load";
      const std::string folded = lower(text);
      for (const char* legacy : {"handleHotUpdate", "rollupOptions", "esbuild"}) {
        EXPECT_EQ(folded.find(lower(legacy)), std::string::npos) << legacy << " in " << framework;
      }
      EXPECT_NE(text.find("rolldownOptions: {"), std::string::npos);
      EXPECT_NE(text.find("dropConsole: true"), std::string::npos);
      EXPECT_NE(text.find("dropDebugger: true"), std::string::npos);
      EXPECT_EQ(text.find('\t'), std::string::npos) << "two-space indentation only";
    }
  }
}

// The .tavik folder is created with mode 0755 and the file with 0644, and the text must equal the
// React/JavaScript expected text.
TEST(ViteConfig, WritesTheFileIntoANewTavikFolderAndReplacesAnOldOne) {
  TempDir project;
  ASSERT_TRUE(generateViteConfig(project.path, test::framework("react"), test::language("javascript")));
  struct stat dirStat {
  }, fileStat{};
  ASSERT_EQ(::stat((project.path / ".tavik").c_str(), &dirStat), 0);
  ASSERT_EQ(::stat((project.path / ".tavik/vite.config.ts").c_str(), &fileStat), 0);
  EXPECT_EQ(dirStat.st_mode & 07777, 0755u);
  EXPECT_EQ(fileStat.st_mode & 07777, 0644u);
  EXPECT_EQ(project.read(".tavik/vite.config.ts"), kReactJavaScript.expectedText());

  // Regenerated, never merged: an edited or legacy file is replaced whole.
  project.write(".tavik/vite.config.ts", "export default { build: { rollupOptions: {} } }\n");
  // A second run for another combination overwrites the hand-edited file, so only the
  // vanilla/TypeScript text remains and the legacy rollupOptions is gone.
  ASSERT_TRUE(generateViteConfig(project.path, test::framework("vanilla"), test::language("typescript")));
  EXPECT_EQ(project.read(".tavik/vite.config.ts"), kVanillaTypeScript.expectedText());
}

// When .tavik is a plain file, the folder cannot be made, and the returned error must carry text.
TEST(ViteConfig, ReturnsTheFolderErrorWhenTavikIsAFile) {
  TempDir project;
  project.write(".tavik", "not a folder");
  auto written = generateViteConfig(project.path, test::framework("vue"), test::language("typescript"));
  ASSERT_FALSE(written);
  EXPECT_FALSE(written.error().text().empty());
}

}  // namespace
}  // namespace tavik::generator
