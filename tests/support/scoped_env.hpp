#pragma once
// Environment variables of the test process changed for a scope: each one
// gets back its earlier value (or is unset again) when the scope ends.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavik::test {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  // Sets `name` to `value`, or unsets it for std::nullopt.
  ScopedEnv(const std::string& name, std::optional<std::string> value) { set(name, std::move(value)); }
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  // Sets `name` to `value`, or unsets it for std::nullopt, until the end of
  // the scope.
  void set(const std::string& name, std::optional<std::string> value);
  void unset(const std::string& name) { set(name, std::nullopt); }
  // Restores `name` at the end of the scope, whatever changes it meanwhile.
  void keep(const std::string& name);

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>>
      saved_;  // earlier values, first change first
};

}  // namespace tavik::test
