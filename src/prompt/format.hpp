#pragma once
// Labels of frameworks, languages and package managers, each in its palette
// colour (plain when colour is off).

#include <string>

#include "project/framework.hpp"
#include "project/package_manager.hpp"

namespace tavik::prompt {

// "React", "Vue", "Svelte", "Vanilla" in their colours.
std::string formatFramework(project::Framework framework);
// "TypeScript", "JavaScript" in their colours.
std::string formatLanguage(project::Language language);
// npm, pnpm, yarn, bun in their colours.
std::string formatPackageManager(project::PackageManager packageManager);

}  // namespace tavik::prompt
