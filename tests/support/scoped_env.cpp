/*
 * Records each variable's value before its first change and puts all of them back, newest record
 * first, when the object is destroyed; variables that were absent are unset again.
 */
#include "support/scoped_env.hpp"

#include <algorithm>
#include <cstdlib>

namespace tavik::test {

void ScopedEnv::keep(const std::string& name) {
  auto known = std::find_if(saved_.begin(), saved_.end(), [&](const auto& s) { return s.first == name; });
  // A repeat call keeps the value from before the scope.
  if (known != saved_.end()) return;
  const char* value = std::getenv(name.c_str());
  saved_.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
}

void ScopedEnv::set(const std::string& name, std::optional<std::string> value) {
  keep(name);
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) {
      ::setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      ::unsetenv(it->first.c_str());
    }
  }
}

}  // namespace tavik::test
