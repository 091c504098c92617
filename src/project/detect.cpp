/*
 * Decides a project's framework and language from its own files, in two ways.
 * detectFromPackageJson answers nothing when package.json names no framework.
 * detectCurrentFramework and detectCurrentLanguage fall back to vanilla and JavaScript instead.
 * Both ways read package.json through readPackageJson and share frameworkNamedIn, a plain
 * substring search for a quoted framework name; the file is never parsed as JSON.
 */
#include "project/detect.hpp"

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "project/package_json.hpp"
#include "project/paths.hpp"
#include "sys/files/file_status.hpp"
#include "sys/files/files.hpp"

namespace tavik::project {
namespace {

namespace fs = std::filesystem;

std::optional<Framework> frameworkNamedIn(const std::string& packageJson) {
  for (const auto& row : kFrameworks) {
    if (row.value == Framework::kVanilla) continue;  // named nowhere
    // The first table row found wins, so a package.json that quotes both "vue" and "react" gives
    // React. A quoted name counts wherever it stands, whether as a key or as a text value.
    if (packageJson.find(fmt::format("\"{}\"", row.name)) != std::string::npos) return row.value;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Framework> frameworkNamedInPackageJson(const fs::path& projectDir) {
  auto text = readPackageJson(projectDir);
  if (!text) return std::nullopt;
  return frameworkNamedIn(*text);
}

std::optional<std::pair<Framework, Language>> detectFromPackageJson(const fs::path& projectDir) {
  auto text = readPackageJson(projectDir);
  if (!text) return std::nullopt;
  const std::optional<Framework> framework = frameworkNamedIn(*text);
  if (!framework) return std::nullopt;
  const fs::path mainSources = projectDir / kMainSourceDir;
  // No tsconfig is needed here: either "typescript" quoted anywhere in package.json or a main.ts
  // or main.tsx entry is enough.
  const bool typeScript = text->find("\"typescript\"") != std::string::npos ||
                          sys::exists(mainSources / "main.ts") || sys::exists(mainSources / "main.tsx");
  return std::pair{*framework, typeScript ? Language::kTypeScript : Language::kJavaScript};
}

Framework detectCurrentFramework(const fs::path& projectDir) {
  return frameworkNamedInPackageJson(projectDir).value_or(Framework::kVanilla);
}

Language detectCurrentLanguage(const fs::path& projectDir) {
  // A path counts when it has any status at all, whatever its type.
  auto hasStatus = [](const fs::path& path) { return sys::fileStatus(path).has_value(); };
  if (hasStatus(projectDir / kTsconfigFile)) return Language::kTypeScript;
  const FrameworkInfo& framework = info(detectCurrentFramework(projectDir));
  const fs::path mainSources = projectDir / kMainSourceDir;
  for (std::string_view extension : {".ts", ".tsx"}) {
    // Skipping the framework's own JavaScript extension keeps a Vue project (JavaScript entry
    // main.ts) from counting as TypeScript by its entry alone; for React (".jsx") both .ts and
    // .tsx are tested.
    if (extension == framework.javaScriptExtension) continue;
    if (hasStatus(mainSources / ("main" + std::string(extension)))) return Language::kTypeScript;
  }
  return Language::kJavaScript;
}

}  // namespace tavik::project
