#pragma once
// The UI frameworks and source languages of a project, one table each: the
// name written in files and flags, the label and palette colour of the
// questions, and for frameworks the entry-file extensions.

#include <array>
#include <optional>
#include <string_view>

namespace tavik::project {

enum class Framework { kReact, kVue, kSvelte, kVanilla };
enum class Language { kTypeScript, kJavaScript };

struct FrameworkInfo {
  Framework value;
  std::string_view name;                 // in files and flags, e.g. "react"
  std::string_view label;                // in questions, e.g. "React"
  int colour;                            // 256-colour palette index of the label
  std::string_view typeScriptExtension;  // of the entry files
  std::string_view javaScriptExtension;
};

struct LanguageInfo {
  Language value;
  std::string_view name;
  std::string_view label;
  int colour;
};

// In the order the questions offer them.
inline constexpr std::array<FrameworkInfo, 4> kFrameworks{{
    {Framework::kReact, "react", "React", 39, ".tsx", ".jsx"},
    // Vue entries are TypeScript in either language.
    {Framework::kVue, "vue", "Vue", 42, ".ts", ".ts"},
    {Framework::kSvelte, "svelte", "Svelte", 208, ".ts", ".js"},
    {Framework::kVanilla, "vanilla", "Vanilla", 214, ".ts", ".js"},
}};

inline constexpr std::array<LanguageInfo, 2> kLanguages{{
    {Language::kTypeScript, "typescript", "TypeScript", 39},
    {Language::kJavaScript, "javascript", "JavaScript", 214},
}};

const FrameworkInfo& info(Framework framework);
const LanguageInfo& info(Language language);
std::string_view name(Framework framework);
std::string_view name(Language language);

// The value whose name is exactly `text` (letter case counts); none otherwise.
std::optional<Framework> parseFramework(std::string_view text);
std::optional<Language> parseLanguage(std::string_view text);

// The extension of the entry files (".tsx", ".jsx", ".ts" or ".js").
std::string_view entryExtension(Framework framework, Language language);

}  // namespace tavik::project
