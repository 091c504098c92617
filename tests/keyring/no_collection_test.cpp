// A Secret Service that answers but has no keyring to store into:
// gnome-keyring started on demand with no keyring and no display to create
// one on (run under tests/support/with-keyring.sh --activate-only). Such a
// store cannot keep a password, so it counts as unavailable.

#include <gtest/gtest.h>

#include "keyring/keyring_support.hpp"
#include "settings/config.hpp"
#include "settings/credentials.hpp"
#include "support/tavik_runner.hpp"

namespace tavik::settings {
namespace {

using test::readText;
using test::TempDir;
using test::testDomain;

TEST(KeyringWithoutCollection, SaveWarnsAndStillWrites) {
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr)
      << "run this program under tests/support/with-keyring.sh --activate-only";
  auto st = rememberCredentials(testDomain(), "u", "p");
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().is(sys::ErrorKind::kCredentialStoreUnavailable)) << st.error().text();
  EXPECT_EQ(lookUpCredentialsOrNothing(testDomain(), "u"), std::nullopt);

  TempDir dir;
  dir.write(".tavik/config.json", "{\"packageManager\": \"bun\"}");
  Config c;
  c.nimbase.dev = {testDomain(), {"u", "p"}};
  auto saved = save(c, dir.path);
  ASSERT_TRUE(saved) << saved.error().text();
  EXPECT_NE(saved->warning.find("TAVIK_PASSWORD"), std::string::npos) << saved->warning;
  EXPECT_EQ(readText(dir.path / ".tavik/config.json"), encodeConfig(c));

  // Without a password to keep, the store is not needed.
  c.nimbase.dev.auth.password.clear();
  saved = save(c, dir.path);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->warning, "");
  EXPECT_EQ(readText(dir.path / ".tavik/config.json"), encodeConfig(c));
}

}  // namespace
}  // namespace tavik::settings
