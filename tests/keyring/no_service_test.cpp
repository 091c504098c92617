// A session bus on which nobody serves the Secret Service, or a service that
// never answers (run under dbus-run-session with
// tests/support/bus-without-services.conf).

#include <gio/gio.h>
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

// Fixture for tests on a session bus where nobody owns the Secret Service name unless a test takes
// it; SetUp stops the test at once when no bus address is set.
class NoSecretService : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr)
        << "run this program under dbus-run-session with bus-without-services.conf";
  }
  // A project folder for each test that save and load use.
  TempDir dir;
};

// Saves dev and prod passwords while no store can take them. The save must still succeed and its
// warning must name TAVIK_PASSWORD. Both passwords contain "secret", so finding no "secret" in the
// file shows that neither password was written, while the username still was.
void expectWarnsOnceAndWrites(const fs::path& root) {
  Config c;
  c.schemaVersion = 1;
  c.nimbase.dev = {testDomain(), {"u", "dev-secret"}};
  c.nimbase.prod = {{"p", testDomain("-prod"), {"v", "prod-secret"}}};
  auto st = save(c, root);
  ASSERT_TRUE(st) << st.error().text();
  EXPECT_NE(st->warning.find("TAVIK_PASSWORD"), std::string::npos) << st->warning;
  std::string text = readText(root / ".tavik/config.json");
  EXPECT_EQ(text.find("secret"), std::string::npos) << text;
  EXPECT_NE(text.find("\"username\": \"u\""), std::string::npos) << text;
}

// With no owner of the name, storing and the strict lookup both report the store as unavailable,
// and the tolerant lookup gives nothing.
TEST_F(NoSecretService, RememberIsUnavailableAndSaveStillWrites) {
  auto st = rememberCredentials(testDomain(), "u", "p");
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().is(sys::ErrorKind::kCredentialStoreUnavailable)) << st.error().text();
  auto found = lookUpCredentials(testDomain(), "u");
  ASSERT_FALSE(found);
  EXPECT_TRUE(found.error().is(sys::ErrorKind::kCredentialStoreUnavailable));
  EXPECT_EQ(lookUpCredentialsOrNothing(testDomain(), "u"), std::nullopt);
  expectWarnsOnceAndWrites(dir.path);
}

// Drops every method call: the name has an owner that never answers.
GDBusMessage* swallowCalls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
  // Only incoming method calls are dropped, so replies and signals still pass, including the reply
  // to this connection's own RequestName; a GDBus filter that drops a message unrefs it and
  // returns null.
  if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    g_object_unref(message);
    return nullptr;
  }
  return message;
}

TEST_F(NoSecretService, SilentServiceIsBoundedInTime) {
  GError* error = nullptr;
  // A connection of its own, which takes the name and then ignores every call sent to it.
  GDBusConnection* silent = g_dbus_connection_new_for_address_sync(
      std::getenv("DBUS_SESSION_BUS_ADDRESS"),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  ASSERT_NE(silent, nullptr) << error->message;
  g_dbus_connection_add_filter(silent, swallowCalls, nullptr, nullptr);
  GVariant* reply = g_dbus_connection_call_sync(
      silent, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.secrets", 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  ASSERT_NE(reply, nullptr) << error->message;
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  g_variant_unref(reply);
  // In D-Bus, 1 means primary owner; any other reply means someone else holds the name, and the
  // lookups would not reach this silent owner.
  ASSERT_EQ(result, 1u) << "could not own org.freedesktop.secrets";

  // Each of these would otherwise wait for the bus's own 25 s limit, or
  // forever; the settings load gives up after the first silent lookup.
  auto found = lookUpCredentials(testDomain(), "u");
  ASSERT_FALSE(found);
  EXPECT_TRUE(found.error().is(sys::ErrorKind::kCredentialStoreUnavailable)) << found.error().text();

  // Two environments with usernames but no passwords, so load looks up two passwords; it must
  // still return in time, with both passwords empty.
  dir.write(".tavik/config.json",
            R"({"nimbase": {"dev": {"domain": "a.example", "auth": {"username": "u"}},
                "prod": [{"name": "p", "domain": "b.example", "auth": {"username": "v"}}]}})");
  auto c = load(dir.path);
  ASSERT_TRUE(c) << c.error().text();
  EXPECT_EQ(c->nimbase.dev.auth.password, "");
  EXPECT_EQ(c->nimbase.prod[0].auth.password, "");

  // Closing the connection gives the name back to the bus.
  g_dbus_connection_close_sync(silent, nullptr, nullptr);
  g_object_unref(silent);
}

}  // namespace
}  // namespace tavik::settings
