#pragma once
// Display names of frameworks, languages and package managers, each in its
// palette colour (plain when colour is off).

#include <string>

namespace tavik::prompt {

// "React", "Vue", "Svelte", "Vanilla" in their colours; other values unchanged.
std::string FormatFramework(const std::string& value);
// "TypeScript", "JavaScript" in their colours; other values unchanged.
std::string FormatLanguage(const std::string& value);
// npm, pnpm, yarn, bun in their colours; other values unchanged.
std::string formatPackageManager(const std::string& value);

}  // namespace tavik::prompt
