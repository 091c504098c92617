/*
 * Sets a variable only when it is absent, because setenv is called with an overwrite flag of zero.
 */
#include "sys/environment.hpp"

#include <cstdlib>

namespace tavik::sys {

void setEnvironmentDefault(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 0);
}

}  // namespace tavik::sys
