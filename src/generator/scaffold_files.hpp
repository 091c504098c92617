#pragma once
// The texts of the plain scaffold files.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "project/init_answers.hpp"
#include "sys/error.hpp"

namespace tavik::generator {

// One file of the scaffold: where it goes under the project root, and its bytes.
struct ScaffoldFile {
  std::filesystem::path path;
  std::string content;
};

// Writes the files under the existing folder `projectDir` in order, creating
// the folders inside it that they need;
// stops at the first error and returns it unchanged.
sys::Status writeScaffoldFiles(const std::filesystem::path& projectDir,
                               const std::vector<ScaffoldFile>& files);

// package.json: fixed key order, dependencies sorted by name, no final line break.
std::string packageJsonText(const project::InitAnswers& answers);
// tsconfig.json for a TypeScript project: sorted keys, no final line break.
std::string tsconfigText(project::Framework framework);
// .gitignore and README.md: the templates gitignore and README.md.
sys::Result<std::string> gitignoreText();
sys::Result<std::string> readmeText(std::string_view projectName);

}  // namespace tavik::generator
