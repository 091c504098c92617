/*
 * Assembles the whole scaffold of a new project as an in-memory list of path and content pairs,
 * then writes it either in full or only where files are absent. scaffoldFiles renders every text
 * before anything touches the disk, so an icon or template failure leaves the project folder
 * unchanged. generateProject writes the full list; completeProject first filters it down to the
 * paths that are certainly missing.
 */
#include "generator/project.hpp"

#include "generator/icon.hpp"
#include "generator/manifest.hpp"
#include "generator/starters.hpp"
#include "project/paths.hpp"
#include "sys/files/file_status.hpp"
#include "sys/files/files.hpp"
#include "sys/try.hpp"

namespace tavik::generator {
namespace fs = std::filesystem;

std::string getEntryPath(project::Framework framework, project::Language language, std::string_view kind) {
  // The path starts with a slash, unlike the relative ScaffoldFile paths. For example, kind
  // "config" with entry extension ".tsx" gives "/src/config/main.tsx".
  std::string path = "/src/";
  path += kind;
  path += "/main";
  path += project::entryExtension(framework, language);
  return path;
}

sys::Result<std::vector<ScaffoldFile>> scaffoldFiles(const project::InitAnswers& answers) {
  using namespace project;
  // The icon is encoded first, so its failure ends the call with no list. It is pushed only after
  // the declarations so that the list keeps scaffold order.
  TAVIK_TRY_ASSIGN(auto icon, encodeIconPng(iconPixels(), kIconSize, kIconSize));
  std::vector<ScaffoldFile> files;
  auto add = [&](std::vector<ScaffoldFile> more) {
    for (auto& file : more) files.push_back(std::move(file));
  };
  files.push_back({kPackageJsonFile, packageJsonText(answers)});
  files.push_back({kManifestFile, manifestText(answers)});
  TAVIK_TRY_ASSIGN(auto mainStarter, mainStarterFiles(answers.framework, answers.language));
  add(std::move(mainStarter));
  TAVIK_TRY_ASSIGN(auto configStarter, configStarterFiles(answers.framework, answers.language));
  add(std::move(configStarter));
  TAVIK_TRY_ASSIGN(auto declarations, typeDeclarationFiles(answers.framework, answers.language));
  add(std::move(declarations));
  files.push_back({kIconFile, std::move(icon)});
  // tsconfig.json is added only for the TypeScript language, whatever the framework.
  if (answers.language == project::Language::kTypeScript) {
    files.push_back({kTsconfigFile, tsconfigText(answers.framework)});
  }
  TAVIK_TRY_ASSIGN(std::string gitignore, gitignoreText());
  files.push_back({kGitignoreFile, std::move(gitignore)});
  TAVIK_TRY_ASSIGN(std::string readme, readmeText(answers.projectName));
  files.push_back({kReadmeFile, std::move(readme)});
  return files;
}

sys::Status generateProject(const fs::path& projectDir, const project::InitAnswers& answers) {
  TAVIK_TRY_ASSIGN(const auto files, scaffoldFiles(answers));
  return writeScaffoldFiles(projectDir, files);
}

sys::Result<std::vector<fs::path>> completeProject(const fs::path& projectDir,
                                                   const project::InitAnswers& answers) {
  TAVIK_TRY_ASSIGN(auto files, scaffoldFiles(answers));
  std::vector<ScaffoldFile> missing;
  for (auto& file : files) {
    // Only a file that is certainly absent is queued. Any other lookup outcome leaves the existing
    // path untouched.
    if (sys::certainlyMissing(projectDir / file.path)) missing.push_back(std::move(file));
  }
  TAVIK_TRY(writeScaffoldFiles(projectDir, missing));
  std::vector<fs::path> paths;
  // Reached only when every queued write succeeded, so these are exactly the paths written.
  for (const auto& file : missing) paths.push_back(file.path);
  return paths;
}

}  // namespace tavik::generator
