#pragma once
// The scaffold of a new plug-in project: package.json, the manifest, the
// starter sources and icon, tsconfig.json, .gitignore and README.md.

#include <filesystem>
#include <string>
#include <string_view>

#include "generator/answers.hpp"
#include "sys/error.hpp"

namespace tavik::generator {

// Writes the scaffold into the existing folder `projectDir`, in order:
// package.json, .tavik/manifest.json, src/main, src/config, icon.png,
// tsconfig.json (TypeScript only), .gitignore, README.md. Stops at the first
// error and returns it unchanged; files written before it stay.
sys::Status GenerateProject(const std::filesystem::path& projectDir, const InitAnswers& answers);

// "/src/<kind>/main" plus the entry extension of the framework and language;
// `kind` is "main" (record screens) or "config" (settings page).
std::string GetEntryPath(std::string_view framework, std::string_view language, std::string_view kind);

// The entry extension alone (".tsx", ".jsx", ".ts" or ".js").
std::string_view entryExtension(std::string_view framework, std::string_view language);

}  // namespace tavik::generator
