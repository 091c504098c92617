// Remembered passwords and the settings file against a throwaway
// gnome-keyring (run under tests/support/with-keyring.sh).

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include "keyring/keyring_support.hpp"
#include "settings/config.hpp"
#include "settings/credentials.hpp"
#include "support/tavik_runner.hpp"

namespace tavik::settings {
namespace {

using test::readText;
using test::runProgram;
using test::runTavik;
using test::TempDir;
using test::testDomain;

// Every test in this fixture fails in SetUp unless a D-Bus session bus address is set. The dir
// member gives each test a fresh project directory.
class Keyring : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr)
        << "run this program under tests/support/with-keyring.sh";
  }
  TempDir dir;
};

// Saves and returns the warning of the outcome.
std::string saveWarning(const Config& c, const fs::path& root) {
  // On failure, save records the error as a test failure and returns an empty warning. Callers
  // that compare the result with "" then see a failure only through that recorded error.
  auto st = save(c, root);
  EXPECT_TRUE(st) << st.error().text();
  return st ? st->warning : "";
}

TEST_F(Keyring, RememberReplacesAndLookUpMatchesTheWholePair) {
  std::string d = testDomain();
  EXPECT_EQ(lookUpCredentialsOrNothing(d, "alice"), std::nullopt);
  // The second call for alice replaces her first password. The lookups below show that both the
  // domain and the username must match exactly, including case.
  ASSERT_TRUE(rememberCredentials(d, "alice", "first"));
  ASSERT_TRUE(rememberCredentials(d, "alice", "pässwörd \"<&>\" 🙂"));
  ASSERT_TRUE(rememberCredentials(d, "bob", "bobs"));
  EXPECT_EQ(lookUpCredentialsOrNothing(d, "alice"), "pässwörd \"<&>\" 🙂");
  EXPECT_EQ(lookUpCredentialsOrNothing(d, "bob"), "bobs");
  EXPECT_EQ(lookUpCredentialsOrNothing(d, "Alice"), std::nullopt);
  EXPECT_EQ(lookUpCredentialsOrNothing(testDomain("-other"), "alice"), std::nullopt);

  // One entry per pair, visible to other Secret Service clients under the
  // attributes domain and username.
  auto listed = runProgram("secret-tool", {"search", "--all", "domain", d, "username", "alice"});
  // The search asks for both attributes, domain and username, as other Secret Service clients
  // would.
  EXPECT_EQ(listed.status, 0) << listed.err;
  std::string all = listed.out + listed.err;  // secret-tool splits its lines over both
  size_t entries = 0;
  // Each hit advances p past its start. Exactly one hit shows that the second call for alice
  // replaced her entry rather than adding another.
  for (size_t p = 0; (p = all.find("attribute.username = alice", p)) != std::string::npos; ++p) ++entries;
  EXPECT_EQ(entries, 1u) << all;
}

TEST_F(Keyring, TextThatIsNotUtf8IsRefusedNotStored) {
  // The byte 0xff cannot occur in UTF-8. The error kind must differ from "store unavailable", so
  // callers can tell bad input from a missing store.
  auto st = rememberCredentials(testDomain(), "bad\xff", "p");
  ASSERT_FALSE(st);
  EXPECT_FALSE(st.error().is(sys::ErrorKind::kCredentialStoreUnavailable));
  EXPECT_EQ(lookUpCredentialsOrNothing(testDomain(), "bad\xff"), std::nullopt);
  // A lone 0xc3 byte is an incomplete sequence; looking it up as a domain gives nothing rather
  // than an error.
  EXPECT_EQ(lookUpCredentialsOrNothing("\xc3", "u"), std::nullopt);
}

TEST_F(Keyring, SaveKeepsPasswordsInTheStoreAndLoadGivesTheRecordBack) {
  Config c;
  c.schemaVersion = 1;
  c.nimbase.dev = {testDomain("-dev"), {"dev-user", "dev-pass"}};
  // The second production entry has an empty auth, so save must cope with a target that has no
  // user.
  c.nimbase.prod = {{"本番", testDomain("-prod"), {"prod-user", "prod-pass"}},
                    {"no user", testDomain("-prod2"), {}}};
  c.dev = {"https://localhost:3000", {"/src/main/main.ts", "/src/config/main.ts"}};
  c.targets = {true, true};

  EXPECT_EQ(saveWarning(c, dir.path), "");
  std::string text = readText(dir.path / ".tavik/config.json");
  // The file must equal the encoded record and contain no password text. Load must then return the
  // whole record, so it takes the passwords back from the store.
  EXPECT_EQ(text, encodeConfig(c));
  EXPECT_EQ(text.find("password"), std::string::npos);
  EXPECT_EQ(text.find("-pass"), std::string::npos);

  auto back = load(dir.path);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, c);
}

TEST_F(Keyring, PasswordFromAnOldFileMovesIntoTheStore) {
  std::string d = testDomain();
  std::string old = R"({"nimbase": {"dev": {"domain": ")" + d +
                    R"(", "auth": {"username": "u", "password": "legacy"}}}, "unknownMember": 1})";
  dir.write(".tavik/config.json", old);
  ASSERT_EQ(lookUpCredentialsOrNothing(d, "u"), std::nullopt);

  // A password found in the file is used as is when loading.
  auto loaded = load(dir.path);
  ASSERT_TRUE(loaded) << loaded.error().text();
  EXPECT_EQ(loaded->nimbase.dev.auth.password, "legacy");

  // Saving moves the password into the store and drops the member the record does not know. A
  // reload then gets the password from the store.
  EXPECT_EQ(saveWarning(*loaded, dir.path), "");
  std::string text = readText(dir.path / ".tavik/config.json");
  EXPECT_EQ(text.find("password"), std::string::npos) << text;
  EXPECT_EQ(text.find("unknownMember"), std::string::npos) << text;
  EXPECT_EQ(lookUpCredentialsOrNothing(d, "u"), "legacy");

  auto again = load(dir.path);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->nimbase.dev.auth.password, "legacy");
  EXPECT_EQ(*again, *loaded);
}

TEST_F(Keyring, UpgradeMovesPasswordsFromTheFileIntoTheStore) {
  const std::string d = testDomain();
  const std::string p = testDomain("-prod");
  dir.write(".tavik/config.json",
            R"({"schemaVersion": 1, "packageManager": "npm", "nimbase": {"dev": {"domain": ")" + d +
                R"(", "auth": {"username": "u", "password": "legacy"}},
      "prod": [{"name": "p", "domain": ")" +
                p + R"(", "auth": {"username": "v", "password": "legacy-prod"}}]}})");
  dir.write("eslint.config.js", "export default []\n");

  // The tool needs the keyring set up around this test.
  auto r =
      runTavik({"upgrade", "-f"}, {.dir = dir.path, .env = {{"NO_COLOR", "1"}}, .inheritEnvironment = true});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The output must list each move in order: the dev account first, then the named production
  // account.
  EXPECT_NE(r.out.find("  config.json からパスワードを移動中... ✓\n    開発環境 (u@" + d +
                       ") → 資格情報ストア\n    本番環境「p」 (v@" + p + ") → 資格情報ストア\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(lookUpCredentialsOrNothing(d, "u"), "legacy");
  EXPECT_EQ(lookUpCredentialsOrNothing(p, "v"), "legacy-prod");
  const std::string text = readText(dir.path / ".tavik/config.json");
  EXPECT_EQ(text.find("password"), std::string::npos) << text;
  // The passwords must not be moved into a .env file either.
  EXPECT_FALSE(fs::exists(dir.path / ".env"));
}

TEST_F(Keyring, PasswordInTheFileWinsOverTheStore) {
  std::string d = testDomain();
  ASSERT_TRUE(rememberCredentials(d, "u", "stored"));
  dir.write(".tavik/config.json", R"({"nimbase": {"dev": {"domain": ")" + d +
                                      R"(", "auth": {"username": "u", "password": "in-file"}}}})");
  // A stored password exists for the same pair, yet the password in the file wins.
  auto c = load(dir.path);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->nimbase.dev.auth.password, "in-file");
}

TEST_F(Keyring, ProjectsWithTheSameDomainAndUserShareThePassword) {
  std::string d = testDomain();
  Config first;
  first.nimbase.dev = {d, {"shared", "one-password"}};
  first.nimbase.prod = {{"p", d, {"other", "other-password"}}};
  saveWarning(first, dir.path);

  TempDir second;
  Config secondRecord;
  secondRecord.nimbase.dev = {d, {"other", ""}};
  // p1 uses the same domain and user as the first project's dev account, so the two share an
  // entry. p2 has the same user on another domain and so gets its own entry.
  secondRecord.nimbase.prod = {{"p1", d, {"shared", ""}}, {"p2", testDomain("-x"), {"shared", ""}}};
  saveWarning(secondRecord, second.path);  // no passwords: nothing is stored

  auto c = load(second.path);
  ASSERT_TRUE(c) << c.error().text();
  EXPECT_EQ(c->nimbase.dev.auth.password, "other-password");
  EXPECT_EQ(c->nimbase.prod[0].auth.password, "one-password");
  EXPECT_EQ(c->nimbase.prod[1].auth.password, "") << "another domain has its own entry";
  // This loader never asks the store, so p1 comes back with an empty password.
  auto withoutStore = loadWithoutCredentials(second.path);
  ASSERT_TRUE(withoutStore) << withoutStore.error().text();
  EXPECT_EQ(withoutStore->nimbase.prod[0].auth, (AuthConfig{"shared", ""})) << "the store is not asked";

  // A later change in one project is seen by the other.
  first.nimbase.dev.auth.password = "changed";
  // Saving again overwrites the shared entry, and the second project sees the new password on its
  // next load.
  saveWarning(first, dir.path);
  c = load(second.path);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->nimbase.prod[0].auth.password, "changed");
}

TEST_F(Keyring, UserWithoutAnyPasswordLoadsEmpty) {
  Config c;
  c.nimbase.dev = {testDomain(), {"nobody-stored-me", ""}};
  saveWarning(c, dir.path);
  // With no entry in the store, load still succeeds and gives an empty password.
  auto back = load(dir.path);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->nimbase.dev.auth.password, "");
}

// Run in a session of its own: the keyring stays locked afterwards.
TEST(LockedKeyring, LookUpFindsNothingAndNeverPrompts) {
  // The password is stored and read back first, so the empty lookup later is caused only by the
  // lock.
  std::string d = testDomain();
  ASSERT_TRUE(rememberCredentials(d, "u", "secret"));
  ASSERT_EQ(lookUpCredentialsOrNothing(d, "u"), "secret");

  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  ASSERT_NE(service, nullptr) << error->message;
  SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                  SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_NE(collection, nullptr) << error->message;
  GList* objects = g_list_append(nullptr, collection);
  // The lock call returns the number of objects it locked, which must be at least one for the
  // default collection.
  ASSERT_GE(secret_service_lock_sync(service, objects, nullptr, nullptr, &error), 1)
      << (error ? error->message : "");
  // Freeing the list does not release the collection; its reference is dropped separately.
  g_list_free(objects);
  EXPECT_TRUE(secret_collection_get_locked(collection));
  g_object_unref(collection);
  g_object_unref(service);

  // While the keyring is locked, the lookup returns nothing instead of prompting. Load still
  // succeeds, with an empty password.
  EXPECT_EQ(lookUpCredentialsOrNothing(d, "u"), std::nullopt);
  TempDir dir;
  dir.write(".tavik/config.json",
            R"({"nimbase": {"dev": {"domain": ")" + d + R"(", "auth": {"username": "u"}}}})");
  auto c = load(dir.path);
  ASSERT_TRUE(c) << c.error().text();
  EXPECT_EQ(c->nimbase.dev.auth.password, "");
}

}  // namespace
}  // namespace tavik::settings
