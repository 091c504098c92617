/*
 * Lookups over the framework and language tables by value and by exact name, through the shared
 * table helpers.
 */
#include "project/framework.hpp"

#include "project/table.hpp"

namespace tavik::project {

// A row moved out of enum order in either table stops the build here.
static_assert(inEnumOrder(kFrameworks) && inEnumOrder(kLanguages));

const FrameworkInfo& info(Framework framework) { return rowOf(kFrameworks, framework); }
const LanguageInfo& info(Language language) { return rowOf(kLanguages, language); }
std::string_view name(Framework framework) { return info(framework).name; }
std::string_view name(Language language) { return info(language).name; }

std::optional<Framework> parseFramework(std::string_view text) { return valueNamed(kFrameworks, text); }
std::optional<Language> parseLanguage(std::string_view text) { return valueNamed(kLanguages, text); }

std::string_view entryExtension(Framework framework, Language language) {
  const FrameworkInfo& row = info(framework);
  // Vue gives ".ts" in both languages, because its row lists the same extension twice.
  return language == Language::kTypeScript ? row.typeScriptExtension : row.javaScriptExtension;
}

}  // namespace tavik::project
