#pragma once
// The scaffold of a new plug-in project: package.json, the manifest, the
// starter sources and icon, tsconfig.json, .gitignore and README.md.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "generator/scaffold_files.hpp"

#include "project/init_answers.hpp"
#include "sys/error.hpp"

namespace tavik::generator {

// Writes the scaffold into the existing folder `projectDir`, in order:
// package.json, .tavik/manifest.json, src/main, src/config, icon.png,
// tsconfig.json (TypeScript only), .gitignore, README.md. Stops at the first
// error and returns it unchanged; files written before it stay.
sys::Status generateProject(const std::filesystem::path& projectDir, const project::InitAnswers& answers);

// The files generateProject writes, in its order, with paths under the
// project root.
sys::Result<std::vector<ScaffoldFile>> scaffoldFiles(const project::InitAnswers& answers);

// Writes those files of the scaffold that are not there (a lookup that fails
// for another reason than absence counts as there): an existing file is never
// replaced. Returns the paths written, in scaffold order; on an error, files
// written before it stay.
sys::Result<std::vector<std::filesystem::path>> completeProject(const std::filesystem::path& projectDir,
                                                                const project::InitAnswers& answers);

// "/src/<kind>/main" plus the entry extension of the framework and language;
// `kind` is "main" (record screens) or "config" (settings page).
std::string getEntryPath(project::Framework framework, project::Language language, std::string_view kind);

}  // namespace tavik::generator
