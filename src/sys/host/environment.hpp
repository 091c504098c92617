#pragma once
// The tool's own environment variables.

#include <optional>
#include <string>
#include <string_view>

namespace tavik::sys {

// The variable's value as UTF-8 text (empty when set to nothing), or nothing
// when it is not set. On Windows it comes from the wide environment, so a
// Japanese folder or user name arrives whole whatever the ANSI code page.
std::optional<std::string> environmentValue(std::string_view name);

// The variable's value, or an empty text when it is not set.
inline std::string environmentText(std::string_view name) {
  return environmentValue(name).value_or(std::string());
}

// Sets the variable unless it is set already (to any value, empty included).
void setEnvironmentDefault(const std::string& name, const std::string& value);

}  // namespace tavik::sys
