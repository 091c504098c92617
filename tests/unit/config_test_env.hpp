#pragma once
// Keeps the settings tests away from the developer's own keyring: no session
// bus address and an empty runtime folder, so the credential store is
// unreachable; the environment is restored afterwards.

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/tavik_runner.hpp"

namespace tavik::test {

class SavedEnv {
 public:
  explicit SavedEnv(std::vector<std::string> names) {
    for (auto& n : names) {
      const char* v = std::getenv(n.c_str());
      saved_[n] = v ? std::optional<std::string>(v) : std::nullopt;
    }
  }
  ~SavedEnv() {
    for (const auto& [n, v] : saved_) {
      if (v) {
        ::setenv(n.c_str(), v->c_str(), 1);
      } else {
        ::unsetenv(n.c_str());
      }
    }
  }
  SavedEnv(const SavedEnv&) = delete;
  SavedEnv& operator=(const SavedEnv&) = delete;

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

class WithoutCredentialStore : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("XDG_RUNTIME_DIR", runtime.path.c_str(), 1);
  }

  TempDir runtime;
  TempDir dir;

 private:
  SavedEnv saved_{{"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "TAVIK_USERNAME",
                   "TAVIK_PASSWORD"}};
};

}  // namespace tavik::test
