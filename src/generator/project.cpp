#include "generator/project.hpp"

#include "generator/icon.hpp"
#include "generator/manifest.hpp"
#include "generator/scaffold_files.hpp"
#include "generator/starters.hpp"
#include "sys/files.hpp"

namespace tavik::generator {

std::string_view entryExtension(std::string_view framework, std::string_view language) {
  const bool ts = language == "typescript";
  if (framework == "react") return ts ? ".tsx" : ".jsx";
  if (framework == "vue") return ".ts";
  return ts ? ".ts" : ".js";
}

std::string GetEntryPath(std::string_view framework, std::string_view language, std::string_view kind) {
  std::string path = "/src/";
  path += kind;
  path += "/main";
  path += entryExtension(framework, language);
  return path;
}

sys::Status GenerateProject(const std::filesystem::path& projectDir, const InitAnswers& answers) {
  if (auto s = sys::writeFileAtomic(projectDir / "package.json", packageJsonText(answers)); !s) return s;
  if (auto s = GenerateManifest(projectDir, answers); !s) return s;
  if (auto s = writeMainStarter(projectDir, answers.Framework, answers.Language); !s) return s;
  if (auto s = writeConfigStarter(projectDir, answers.Framework, answers.Language); !s) return s;
  if (auto s = writeTypeDeclarations(projectDir, answers.Framework, answers.Language); !s) return s;
  if (auto s = GenerateIcon(projectDir); !s) return s;
  if (answers.Language == "typescript") {
    if (auto s = sys::writeFileAtomic(projectDir / "tsconfig.json", tsconfigText(answers.Framework)); !s) {
      return s;
    }
  }
  if (auto s = sys::writeFileAtomic(projectDir / ".gitignore", gitignoreText()); !s) return s;
  return sys::writeFileAtomic(projectDir / "README.md", readmeText(answers.ProjectName));
}

}  // namespace tavik::generator
