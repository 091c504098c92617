// The templates of the generated files: every file of
// src/generator/templates/ compiled in byte for byte, named slots filled or
// refused, and the per-framework table naming only templates that exist.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "generator/framework_files.hpp"
#include "generator/template.hpp"
#include "support/tavik_runner.hpp"

namespace tavik::generator {
namespace {

namespace fs = std::filesystem;

// Templates are read from the source tree through the TAVIK_SOURCE_DIR macro, so the compiled-in
// copies can be compared with their files.
const fs::path kTemplateDir = fs::path(TAVIK_SOURCE_DIR) / "src/generator/templates";

// Yields the error text, or a marker holding the rendered text when render succeeded, so a case
// that expected an error fails with a readable message.
std::string errorOf(const sys::Result<std::string>& result) {
  return result ? "(no error: " + *result + ")" : result.error().text();
}

TEST(GeneratorTemplate, EveryTemplateFileIsCompiledInByteForByte) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(kTemplateDir)) {
    if (!entry.is_regular_file()) continue;
    // The lookup key is the path relative to the templates folder with forward slashes, for
    // example "starters/vanilla/main/main.js".
    const std::string name = entry.path().lexically_relative(kTemplateDir).generic_string();
    names.insert(name);
    const auto embedded = embeddedTemplate(name);
    ASSERT_TRUE(embedded.has_value()) << name;
    EXPECT_EQ(std::string(*embedded), test::readText(entry.path())) << name;
  }
  // The texts of every kind of generated file are there.
  for (const char* name : {"vite.config.ts", "dev-server-page.html", "loader.js", "types/nimbase.d.ts",
                           "gitignore", "README.md", "openssl.cnf", "eslint/typescript/react.js",
                           "starters/vanilla/main/main.js", "starters/common/config/index.html"}) {
    // The walk above must have found these files; otherwise an empty or misplaced folder would
    // pass the loop with nothing compared.
    EXPECT_EQ(names.count(name), 1u) << name;
  }
  EXPECT_EQ(embeddedTemplate("no/such/template"), std::nullopt);
  EXPECT_EQ(embeddedTemplate(""), std::nullopt);
  // Names are exact: a "templates/" prefix, an empty name and an unknown path all find nothing.
  EXPECT_EQ(embeddedTemplate("templates/gitignore"), std::nullopt) << "paths are relative to the folder";
}

// No template text may contain "@@".
TEST(GeneratorTemplate, NoTemplateHasANumberedSlot) {
  for (const auto& entry : fs::recursive_directory_iterator(kTemplateDir)) {
    if (!entry.is_regular_file()) continue;
    EXPECT_EQ(test::readText(entry.path()).find("@@"), std::string::npos) << entry.path();
  }
}

TEST(GeneratorTemplate, FillsEveryNamedSlotWithItsValue) {
  const auto readme = render("README.md", {{"projectName", "my-plugin"}});
  ASSERT_TRUE(readme) << readme.error().text();
  // find gives the index of the first newline, and +2 keeps it and the next byte: "# my-plugin" is
  // 11 bytes, so the first 13 bytes must be the heading and a blank line.
  EXPECT_EQ(readme->substr(0, readme->find('\n', 0) + 2), "# my-plugin\n\n");

  // A slot used three times takes the one value everywhere; values go in as
  // they are, even when they look like a slot or like the vite.config.ts
  // template's own text.
  const auto config = render("vite.config.ts", {{"pluginImport", "import x from 'x'"},
                                                {"entryExtension", ".{{ext}}"},
                                                {"middlewarePlugins", "x()"},
                                                {"plugins", "x(), tavikMiddleware()"},
                                                {"devServerPage", "<p>{{pluginImport}}</p>"}});
  ASSERT_TRUE(config) << config.error().text();
  // Counts matches of "main.{{ext}}'" by restarting one byte past each hit; the value ".{{ext}}"
  // must land in all three places without being treated as a slot.
  std::size_t extensions = 0;
  for (auto at = config->find("main.{{ext}}'"); at != std::string::npos;
       at = config->find("main.{{ext}}'", at + 1)) {
    ++extensions;
  }
  EXPECT_EQ(extensions, 3u);
  // A value naming another slot stays literal inside the page string.
  EXPECT_NE(config->find("return `<p>{{pluginImport}}</p>`"), std::string::npos);
  EXPECT_NE(config->find("\nimport x from 'x'\n"), std::string::npos);

  // A template without slots comes out as it is.
  EXPECT_EQ(render("gitignore").value(), test::readText(kTemplateDir / "gitignore"));
}

// Each failure has one exact message: the first unfilled slot, a name the template lacks (names
// are case-sensitive), a name given twice, or a template path that does not exist.
TEST(GeneratorTemplate, AnUnfilledUnknownOrRepeatedSlotOrAnUnknownTemplateIsAnError) {
  struct Case {
    const char* what;
    std::string path;
    std::vector<Slot> slots;
    std::string error;
  };
  const Case cases[] = {
      {"unfilled", "README.md", {}, "template README.md: slot {{projectName}} is not filled"},
      {"one of several unfilled",
       "starters/react/main/main.jsx",
       {{"nimbaseGlobal", ""}},
       "template starters/react/main/main.jsx: slot {{pluginIdType}} is not filled"},
      {"unknown name",
       "README.md",
       {{"projectName", "p"}, {"projectname", "p"}},
       "template README.md has no slot {{projectname}}"},
      {"name of a template without slots",
       "gitignore",
       {{"projectName", "p"}},
       "template gitignore has no slot {{projectName}}"},
      {"given twice",
       "README.md",
       {{"projectName", "p"}, {"projectName", "q"}},
       "template README.md: slot {{projectName}} is given twice"},
      {"unknown template", "readme.md", {{"projectName", "p"}}, "no template named readme.md"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf(render(c.path, c.slots)), c.error) << c.what;
  }
}

// Every framework row must point at existing templates: its entry and, when set, its component
// under starters/<name>/main/ and config/, its Vite client declaration template, and an ESLint
// config for every language.
TEST(GeneratorTemplate, TheFrameworkTableNamesOnlyTemplatesThatExist) {
  for (const auto& info : project::kFrameworks) {
    const FrameworkFiles& row = frameworkFiles(info.value);
    EXPECT_EQ(row.framework, info.value) << info.name;
    const std::string folder = "starters/" + std::string(info.name) + "/";
    for (const char* page : {"main/", "config/"}) {
      EXPECT_TRUE(embeddedTemplate(folder + page + std::string(row.entryTemplate))) << folder << page;
      if (!row.componentTemplate.empty()) {
        EXPECT_TRUE(embeddedTemplate(folder + page + std::string(row.componentTemplate))) << folder << page;
      }
    }
    EXPECT_TRUE(embeddedTemplate(row.viteEnvTemplate)) << info.name;
    for (const auto& language : project::kLanguages) {
      EXPECT_TRUE(
          embeddedTemplate("eslint/" + std::string(language.name) + "/" + std::string(info.name) + ".js"))
          << info.name << "/" << language.name;
    }
  }
}

}  // namespace
}  // namespace tavik::generator
