#pragma once
// The starter sources of a new project: the record-screen starter in src/main
// and the settings-page starter in src/config, for React, Vue, Svelte or no
// framework. Written once; afterwards they belong to the user.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "generator/scaffold_files.hpp"
#include "project/framework.hpp"
#include "sys/error.hpp"

namespace tavik::generator {

// The template of src/config/index.html, the settings page's body (also the
// development loader's settings page while the project has none).
inline constexpr std::string_view kConfigPageTemplate = "starters/common/config/index.html";

// The files the writers below write, with paths under the project root.
sys::Result<std::vector<ScaffoldFile>> mainStarterFiles(project::Framework framework,
                                                        project::Language language);
sys::Result<std::vector<ScaffoldFile>> configStarterFiles(project::Framework framework,
                                                          project::Language language);
sys::Result<std::vector<ScaffoldFile>> typeDeclarationFiles(project::Framework framework,
                                                            project::Language language);

// src/main: the entry, the App component (frameworks only) and style.css.
sys::Status writeMainStarter(const std::filesystem::path& projectDir, project::Framework framework,
                             project::Language language);
// src/config: the entry, the App component (frameworks only), style.css and index.html.
sys::Status writeConfigStarter(const std::filesystem::path& projectDir, project::Framework framework,
                               project::Language language);
// For TypeScript entries: src/nimbase.d.ts (the page global) and
// src/vite-env.d.ts (Vite's client types and component imports).
sys::Status writeTypeDeclarations(const std::filesystem::path& projectDir, project::Framework framework,
                                  project::Language language);

}  // namespace tavik::generator
