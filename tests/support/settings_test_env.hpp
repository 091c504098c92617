#pragma once
// Keeps the settings tests away from the developer's own keyring: no session
// bus address and an empty runtime folder, so the credential store is
// unreachable; the environment is restored afterwards.

#include <gtest/gtest.h>

#include "support/scoped_env.hpp"
#include "support/tavik_runner.hpp"

namespace tavik::test {

class WithoutCredentialStore : public ::testing::Test {
 protected:
  void SetUp() override {
    environment.keep("TAVIK_USERNAME");
    environment.keep("TAVIK_PASSWORD");
    environment.unset("DBUS_SESSION_BUS_ADDRESS");
    environment.set("XDG_RUNTIME_DIR", runtime.path.string());
  }

  TempDir runtime;
  TempDir dir;
  // Restores the credentials and whatever a test changes through it.
  ScopedEnv environment;
};

}  // namespace tavik::test
