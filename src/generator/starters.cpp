/*
 * Renders the starter sources of a new project from embedded templates, taking template folders
 * and file names from the framework's row and the entry extension. starterFiles does the shared
 * work for the main and settings pages, and the public list functions wrap it or add files to it.
 * Each write function renders its whole list before calling writeScaffoldFiles, so a render error
 * leaves the project unchanged.
 */
#include "generator/starters.hpp"

#include <string>
#include <utility>

#include "generator/framework_files.hpp"
#include "generator/template.hpp"
#include "project/paths.hpp"
#include "sys/files/files.hpp"
#include "sys/try.hpp"

namespace tavik::generator {
namespace {

namespace fs = std::filesystem;
using project::Framework;
using project::Language;

bool isTypeScriptFile(Framework framework, Language language) {
  auto ext = project::entryExtension(framework, language);
  // The choice rests on the extension alone, so whether the entry counts as TypeScript follows
  // entryExtension for this framework and language pair.
  return ext == ".ts" || ext == ".tsx";
}

// The files of src/main (`page` "main") or src/config (`page` "config"): the
// entry, the App component (frameworks only) and style.css. TypeScript entries
// find the global `nimbase` typed in src/nimbase.d.ts, JavaScript ones name it
// for ESLint; Svelte components of a TypeScript project mark their script as
// TypeScript, so that svelte-check gives them their types.
sys::Result<std::vector<ScaffoldFile>> starterFiles(const fs::path& dir, Framework framework,
                                                    Language language, std::string_view page) {
  const FrameworkFiles& row = frameworkFiles(framework);
  const bool ts = isTypeScriptFile(framework, language);
  // The folder is "starters/", then the framework's project name, then the page and a slash. Both
  // the entry and the component templates are looked up there.
  const std::string folder =
      "starters/" + std::string(project::name(framework)) + "/" + std::string(page) + "/";

  std::vector<ScaffoldFile> files;
  // render fails when a template slot is left unfilled or a given slot is absent, so every entry
  // template must hold both slots. The empty values make the slots vanish for the other language.
  TAVIK_TRY_ASSIGN(std::string entry, render(folder + std::string(row.entryTemplate),
                                             {{"nimbaseGlobal", ts ? "" : "/* global nimbase */\n\n"},
                                              {"pluginIdType", ts ? ": string" : ""}}));
  files.push_back(
      {dir / ("main" + std::string(project::entryExtension(framework, language))), std::move(entry)});
  if (!row.componentTemplate.empty()) {
    std::vector<Slot> slots;
    // The scriptLanguage slot is passed only when the row says the component has one, because
    // render rejects a value for a slot the template lacks.
    if (row.componentScriptLanguage) slots.push_back({"scriptLanguage", ts ? " lang=\"ts\"" : ""});
    TAVIK_TRY_ASSIGN(std::string component, render(folder + std::string(row.componentTemplate), slots));
    const bool typeScriptProject = language == Language::kTypeScript;
    // The file name follows the project language, while the lang attribute follows the entry
    // extension. A TypeScript project gets the row's typeScriptComponent name.
    files.push_back(
        {dir / (typeScriptProject ? row.typeScriptComponent : row.componentTemplate), std::move(component)});
  }
  // style.css comes from the common folder, so it is the same for every framework.
  TAVIK_TRY_ASSIGN(std::string style, render("starters/common/" + std::string(page) + "/style.css"));
  files.push_back({dir / "style.css", std::move(style)});
  return files;
}

}  // namespace

sys::Result<std::vector<ScaffoldFile>> mainStarterFiles(Framework framework, Language language) {
  return starterFiles(project::kMainSourceDir, framework, language, "main");
}

sys::Result<std::vector<ScaffoldFile>> configStarterFiles(Framework framework, Language language) {
  TAVIK_TRY_ASSIGN(auto files, starterFiles(project::kConfigSourceDir, framework, language, "config"));
  TAVIK_TRY_ASSIGN(std::string page, render(kConfigPageTemplate));
  // The settings page is appended after the starter files, so it comes last in the list.
  files.push_back({project::kConfigPageFile, std::move(page)});
  return files;
}

sys::Result<std::vector<ScaffoldFile>> typeDeclarationFiles(Framework framework, Language language) {
  // When the entry is not TypeScript, the result is an empty list that counts as success, so the
  // writer does nothing.
  if (!isTypeScriptFile(framework, language)) return std::vector<ScaffoldFile>{};
  TAVIK_TRY_ASSIGN(std::string nimbase, render("types/nimbase.d.ts"));
  // The Vite environment declaration template differs by framework.
  TAVIK_TRY_ASSIGN(std::string viteEnv, render(frameworkFiles(framework).viteEnvTemplate));
  return std::vector<ScaffoldFile>{{project::kNimbaseDeclarationFile, std::move(nimbase)},
                                   {project::kViteEnvDeclarationFile, std::move(viteEnv)}};
}

sys::Status writeTypeDeclarations(const fs::path& projectDir, Framework framework, Language language) {
  TAVIK_TRY_ASSIGN(auto files, typeDeclarationFiles(framework, language));
  return writeScaffoldFiles(projectDir, files);
}

sys::Status writeMainStarter(const fs::path& projectDir, Framework framework, Language language) {
  TAVIK_TRY_ASSIGN(auto files, mainStarterFiles(framework, language));
  return writeScaffoldFiles(projectDir, files);
}

sys::Status writeConfigStarter(const fs::path& projectDir, Framework framework, Language language) {
  TAVIK_TRY_ASSIGN(auto files, configStarterFiles(framework, language));
  return writeScaffoldFiles(projectDir, files);
}

}  // namespace tavik::generator
