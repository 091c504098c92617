#pragma once
// The tool's own environment variables.

#include <string>

namespace tavik::sys {

// Sets the variable unless it is set already (to any value, empty included).
void setEnvironmentDefault(const std::string& name, const std::string& value);

}  // namespace tavik::sys
