/*
 * Guesses a directory's framework and language from the raw text of its package.json, using
 * substring search rather than JSON parsing. A framework name in double quotes anywhere in the
 * file counts. TypeScript is chosen when "typescript" appears or a main.ts or main.tsx entry
 * exists. An unreadable file or no matching framework gives a pair of empty strings.
 */
#include "cli/init.hpp"
#include "prompt/answers.hpp"
#include "sys/files.hpp"

namespace tavik::cli {

std::pair<std::string, std::string> detectFromPackageJSON(const fs::path& dir) {
  auto text = sys::readFile(dir / "package.json", sys::kMaxProjectFileBytes);
  if (!text) return {};
  std::string framework;
  // The list order decides when several names appear: the first one found wins.
  for (const char* name : {prompt::kFrameworkReact, prompt::kFrameworkVue, prompt::kFrameworkSvelte}) {
    if (text->find("\"" + std::string(name) + "\"") != std::string::npos) {
      framework = name;
      break;
    }
  }
  if (framework.empty()) return {};
  std::string language = prompt::kLanguageJavaScript;
  if (text->find("\"typescript\"") != std::string::npos || sys::exists(dir / "src/main/main.ts") ||
      sys::exists(dir / "src/main/main.tsx")) {
    language = prompt::kLanguageTypeScript;
  }
  return {framework, language};
}

}  // namespace tavik::cli
