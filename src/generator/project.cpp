#include "generator/project.hpp"

#include "config/project_tree.hpp"
#include "generator/icon.hpp"
#include "generator/manifest.hpp"
#include "generator/scaffold_files.hpp"
#include "generator/starters.hpp"
#include "sys/files.hpp"

namespace tavik::generator {

std::string GetEntryPath(project::Framework framework, project::Language language, std::string_view kind) {
  std::string path = "/src/";
  path += kind;
  path += "/main";
  path += project::entryExtension(framework, language);
  return path;
}

sys::Status GenerateProject(const std::filesystem::path& projectDir, const project::InitAnswers& answers) {
  using namespace config;
  if (auto s = sys::writeFileAtomic(projectDir / kPackageJsonFile, packageJsonText(answers)); !s) return s;
  if (auto s = GenerateManifest(projectDir, answers); !s) return s;
  if (auto s = writeMainStarter(projectDir, answers.Framework, answers.Language); !s) return s;
  if (auto s = writeConfigStarter(projectDir, answers.Framework, answers.Language); !s) return s;
  if (auto s = writeTypeDeclarations(projectDir, answers.Framework, answers.Language); !s) return s;
  if (auto s = GenerateIcon(projectDir); !s) return s;
  if (answers.Language == project::Language::kTypeScript) {
    auto written = sys::writeFileAtomic(projectDir / kTsconfigFile, tsconfigText(answers.Framework));
    if (!written) return written;
  }
  if (auto s = sys::writeFileAtomic(projectDir / kGitignoreFile, gitignoreText()); !s) return s;
  return sys::writeFileAtomic(projectDir / kReadmeFile, readmeText(answers.ProjectName));
}

}  // namespace tavik::generator
