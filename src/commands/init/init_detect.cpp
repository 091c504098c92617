/*
 * Guesses a project's framework and language by searching package.json's text for quoted names
 * rather than parsing it; an unreadable file or no framework name gives nothing.
 */
#include "commands/init/init.hpp"
#include "project/paths.hpp"
#include "sys/files.hpp"

namespace tavik::commands {

std::optional<std::pair<project::Framework, project::Language>> detectFromPackageJson(const fs::path& dir) {
  auto text = sys::readFile(dir / project::kPackageJsonFile, sys::kMaxProjectFileBytes);
  if (!text) return std::nullopt;
  std::optional<project::Framework> framework;
  for (const auto& row : project::kFrameworks) {
    if (row.value == project::Framework::kVanilla) continue;  // named nowhere
    // The first table row whose quoted name appears anywhere in the file wins.
    if (text->find("\"" + std::string(row.name) + "\"") != std::string::npos) {
      framework = row.value;
      break;
    }
  }
  if (!framework) return std::nullopt;
  const fs::path mainSources = dir / project::kMainSourceDir;
  // A quoted "typescript" anywhere, or a main.ts or main.tsx source, means TypeScript.
  const bool typeScript = text->find("\"typescript\"") != std::string::npos ||
                          sys::exists(mainSources / "main.ts") || sys::exists(mainSources / "main.tsx");
  return std::pair{*framework, typeScript ? project::Language::kTypeScript : project::Language::kJavaScript};
}

}  // namespace tavik::commands
