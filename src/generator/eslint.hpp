#pragma once
// eslint.config.js: one flat configuration per framework and language.

#include <filesystem>
#include <string>
#include <string_view>

#include "sys/error.hpp"

namespace tavik::generator {

// Writes eslint.config.js into `projectDir` unless a file of that name exists
// (then nothing is changed and the call succeeds).
sys::Status GenerateESLintConfig(const std::filesystem::path& projectDir, std::string_view framework,
                                 std::string_view language);

// Writes eslint.config.js into `projectDir` atomically, replacing any file of
// that name (an old configuration stays whole when the write fails).
sys::Status replaceESLintConfig(const std::filesystem::path& projectDir, std::string_view framework,
                                std::string_view language);

// The configuration text of the variant.
std::string eslintConfigText(std::string_view framework, std::string_view language);

}  // namespace tavik::generator
