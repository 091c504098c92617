#pragma once
// The scaffold of a new plug-in project: package.json, the manifest, the
// starter sources and icon, tsconfig.json, .gitignore and README.md.

#include <filesystem>
#include <string>
#include <string_view>

#include "project/init_answers.hpp"
#include "sys/error.hpp"

namespace tavik::generator {

// Writes the scaffold into the existing folder `projectDir`, in order:
// package.json, .tavik/manifest.json, src/main, src/config, icon.png,
// tsconfig.json (TypeScript only), .gitignore, README.md. Stops at the first
// error and returns it unchanged; files written before it stay.
sys::Status generateProject(const std::filesystem::path& projectDir, const project::InitAnswers& answers);

// "/src/<kind>/main" plus the entry extension of the framework and language;
// `kind` is "main" (record screens) or "config" (settings page).
std::string getEntryPath(project::Framework framework, project::Language language, std::string_view kind);

}  // namespace tavik::generator
