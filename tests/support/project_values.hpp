#pragma once
// Frameworks and languages by the names that tables of test cases use.

#include <stdexcept>
#include <string>
#include <string_view>

#include "project/framework.hpp"

namespace tavik::test {

inline project::Framework framework(std::string_view name) {
  auto value = project::parseFramework(name);
  if (!value) throw std::invalid_argument("no framework named " + std::string(name));
  return *value;
}

inline project::Language language(std::string_view name) {
  auto value = project::parseLanguage(name);
  if (!value) throw std::invalid_argument("no language named " + std::string(name));
  return *value;
}

}  // namespace tavik::test
