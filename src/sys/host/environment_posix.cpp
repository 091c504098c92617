/*
 * Reads and sets variables through the C library's getenv and setenv, passing the text on
 * unchanged.
 */
#include "sys/host/environment.hpp"

#include <cstdlib>

namespace tavik::sys {

std::optional<std::string> environmentValue(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// The final 0 makes setenv leave a variable that is already set, even to empty.
void setEnvironmentDefault(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 0);
}

}  // namespace tavik::sys
