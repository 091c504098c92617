#pragma once
// The framework and language of an existing project, read from its files.

#include <filesystem>
#include <string>

namespace tavik::generator {

// "react", "vue" or "svelte" when package.json holds that name in double
// quotes anywhere (tested in this order), else "vanilla"; also "vanilla" when
// package.json cannot be read.
std::string detectCurrentFramework(const std::filesystem::path& projectDir);

// "typescript" when tsconfig.json, src/main/main.ts or src/main/main.tsx has
// a readable status, else "javascript".
std::string detectCurrentLanguage(const std::filesystem::path& projectDir);

}  // namespace tavik::generator
