#pragma once
// eslint.config.js: one flat configuration per framework and language, the
// template eslint/<language>/<framework>.js.

#include <filesystem>
#include <string>

#include "project/framework.hpp"
#include "sys/error.hpp"

namespace tavik::generator {

// Writes eslint.config.js into `projectDir` unless a file of that name exists
// (then nothing is changed and the call succeeds).
sys::Status generateEslintConfig(const std::filesystem::path& projectDir, project::Framework framework,
                                 project::Language language);

// Writes eslint.config.js into `projectDir` atomically, replacing any file of
// that name (an old configuration stays whole when the write fails).
sys::Status replaceEslintConfig(const std::filesystem::path& projectDir, project::Framework framework,
                                project::Language language);

// The configuration text of the variant.
sys::Result<std::string> eslintConfigText(project::Framework framework, project::Language language);

}  // namespace tavik::generator
