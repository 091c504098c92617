#pragma once
// Frameworks and languages by the names that tables of test cases use. The
// names are spelled out here rather than read through the tool's own tables,
// so that a wrong name in those tables cannot pass unnoticed.

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "project/framework.hpp"

namespace tavik::test {

inline project::Framework framework(std::string_view name) {
  constexpr std::pair<std::string_view, project::Framework> kNames[] = {
      {"react", project::Framework::kReact},
      {"vue", project::Framework::kVue},
      {"svelte", project::Framework::kSvelte},
      {"vanilla", project::Framework::kVanilla},
  };
  for (const auto& [text, value] : kNames) {
    if (text == name) return value;
  }
  throw std::invalid_argument("no framework named " + std::string(name));
}

inline project::Language language(std::string_view name) {
  if (name == "typescript") return project::Language::kTypeScript;
  if (name == "javascript") return project::Language::kJavaScript;
  throw std::invalid_argument("no language named " + std::string(name));
}

}  // namespace tavik::test
