#pragma once
// The texts of the plain scaffold files.

#include <string>
#include <string_view>

#include "project/init_answers.hpp"

namespace tavik::generator {

// package.json: fixed key order, dependencies sorted by name, no final line break.
std::string packageJsonText(const project::InitAnswers& answers);
// tsconfig.json for a TypeScript project: sorted keys, no final line break.
std::string tsconfigText(project::Framework framework);
std::string gitignoreText();
std::string readmeText(std::string_view projectName);

}  // namespace tavik::generator
