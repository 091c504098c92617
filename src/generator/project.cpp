#include "generator/project.hpp"

#include "config/project_tree.hpp"
#include "generator/icon.hpp"
#include "generator/manifest.hpp"
#include "generator/scaffold_files.hpp"
#include "generator/starters.hpp"
#include "sys/files.hpp"

namespace tavik::generator {

std::string getEntryPath(project::Framework framework, project::Language language, std::string_view kind) {
  std::string path = "/src/";
  path += kind;
  path += "/main";
  path += project::entryExtension(framework, language);
  return path;
}

sys::Status generateProject(const std::filesystem::path& projectDir, const project::InitAnswers& answers) {
  using namespace config;
  if (auto s = sys::writeFileAtomic(projectDir / kPackageJsonFile, packageJsonText(answers)); !s) return s;
  if (auto s = generateManifest(projectDir, answers); !s) return s;
  if (auto s = writeMainStarter(projectDir, answers.framework, answers.language); !s) return s;
  if (auto s = writeConfigStarter(projectDir, answers.framework, answers.language); !s) return s;
  if (auto s = writeTypeDeclarations(projectDir, answers.framework, answers.language); !s) return s;
  if (auto s = generateIcon(projectDir); !s) return s;
  if (answers.language == project::Language::kTypeScript) {
    auto written = sys::writeFileAtomic(projectDir / kTsconfigFile, tsconfigText(answers.framework));
    if (!written) return written;
  }
  if (auto s = sys::writeFileAtomic(projectDir / kGitignoreFile, gitignoreText()); !s) return s;
  return sys::writeFileAtomic(projectDir / kReadmeFile, readmeText(answers.projectName));
}

}  // namespace tavik::generator
