// The byte format of .tavik/config.json and the reading rules.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "config/config.hpp"
#include "config_test_env.hpp"
#include "support/tavik_runner.hpp"

namespace tavik::config {
namespace {

using test::readText;

// Every member is set: a Japanese environment name checks that UTF-8 is kept, two passwords check
// that they are never written, and a second production entry has an empty auth.
Config fullRecord() {
  Config c;
  c.SchemaVersion = 1;
  c.Nimbase.Dev = {"dev.nimbase.example", {"alice", "dev-secret"}};
  c.Nimbase.Prod = {{"本番", "prod.example.com", {"bob", "prod-secret"}},
                    {"staging", "stg.example.com", {}}};
  c.Dev = {"https://localhost:3000", {"/src/main/main.tsx", "/src/config/main.tsx"}};
  c.Targets = {true, false};
  c.PackageManager = "pnpm";
  return c;
}

TEST(ConfigFormat, FullRecordBytes) {
  // The exact bytes: a two-space indent, members in this fixed order, no newline at the end, auth
  // holding only the username, and an empty auth written as {}.
  EXPECT_EQ(EncodeConfig(fullRecord()),
            R"({
  "schemaVersion": 1,
  "nimbase": {
    "dev": {
      "domain": "dev.nimbase.example",
      "auth": {
        "username": "alice"
      }
    },
    "prod": [
      {
        "name": "本番",
        "domain": "prod.example.com",
        "auth": {
          "username": "bob"
        }
      },
      {
        "name": "staging",
        "domain": "stg.example.com",
        "auth": {}
      }
    ]
  },
  "dev": {
    "origin": "https://localhost:3000",
    "entry": {
      "main": "/src/main/main.tsx",
      "config": "/src/config/main.tsx"
    }
  },
  "targets": {
    "desktop": true,
    "mobile": false
  },
  "packageManager": "pnpm"
})");
}

TEST(ConfigFormat, EmptyOptionalMembersAreLeftOut) {
  // Schema 0, no production list, no user name, no package manager; a
  // password without a user name is still never written.
  Config c;
  // A password with no user name.
  c.Nimbase.Dev.Auth.Password = "orphan";
  // A zero schema, an empty production list and an empty package manager are left out, while the
  // empty strings and false booleans of the other members are still written.
  EXPECT_EQ(EncodeConfig(c),
            R"({
  "nimbase": {
    "dev": {
      "domain": "",
      "auth": {}
    }
  },
  "dev": {
    "origin": "",
    "entry": {
      "main": "",
      "config": ""
    }
  },
  "targets": {
    "desktop": false,
    "mobile": false
  }
})");
}

TEST(ConfigFormat, EscapesHtmlCharactersAndKeepsUtf8) {
  Config c;
  c.Nimbase.Dev.Domain = "a<b>&\"c\\\n日本\u2028";
  std::string text = EncodeConfig(c);
  EXPECT_NE(text.find(R"("domain": "a\u003cb\u003e\u0026\"c\\\n日本\u2028")"), std::string::npos)
      << text;
}

TEST(ConfigFormat, RoundTripKeepsEverythingButPasswords) {
  Config c = fullRecord();
  // Decoding the encoded record gives back everything except the passwords, which encoding drops,
  // so they are cleared on the expected side.
  auto back = DecodeConfig(EncodeConfig(c));
  ASSERT_TRUE(back) << back.error().text();
  c.Nimbase.Dev.Auth.Password.clear();
  c.Nimbase.Prod[0].Auth.Password.clear();
  EXPECT_EQ(*back, c);
}

TEST(ConfigRead, NamesIgnoreCaseUnknownMembersAndNullsAreHarmless) {
  // Member names match in any case, unknown members are skipped however deep they go, and a null
  // leaves its member at the default. A null entry in prod becomes a default ProdEnvConfig, and
  // targets: null leaves both flags false.
  auto c = DecodeConfig(R"({
    "SCHEMAVERSION": 1,
    "extra": {"anything": [1, 2, {"x": null}]},
    "Nimbase": {"DEV": {"Domain": "d.example", "AUTH": {"UserName": "u", "PASSWORD": "p"}},
                "prod": [null, {"name": "n", "future": true}]},
    "dev": {"origin": null, "entry": {"Main": "/m", "config": null}},
    "targets": null,
    "packagemanager": "yarn"
  })");
  ASSERT_TRUE(c) << c.error().text();
  EXPECT_EQ(c->SchemaVersion, 1);
  EXPECT_EQ(c->Nimbase.Dev.Domain, "d.example");
  EXPECT_EQ(c->Nimbase.Dev.Auth.Username, "u");
  EXPECT_EQ(c->Nimbase.Dev.Auth.Password, "p");
  ASSERT_EQ(c->Nimbase.Prod.size(), 2u);
  EXPECT_EQ(c->Nimbase.Prod[0], ProdEnvConfig{});
  EXPECT_EQ(c->Nimbase.Prod[1].Name, "n");
  EXPECT_EQ(c->Dev.Origin, "");
  EXPECT_EQ(c->Dev.Entry.Main, "/m");
  EXPECT_EQ(c->Targets, TargetsConfig{});
  EXPECT_EQ(c->PackageManager, "yarn");
}

TEST(ConfigRead, LaterMemberOfTheSameNameWins) {
  // Names that match ignoring case are one member and the last one wins, so the null between them
  // does not stay.
  auto c = DecodeConfig(R"({"packageManager": "npm", "PackageManager": null, "PACKAGEMANAGER": "bun"})");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->PackageManager, "bun");
}

TEST(ConfigRead, SchemaVersionZeroOrMissingNeedsMigration) {
  // A missing, zero or negative schema needs migration; the largest 64-bit value is read exactly
  // and does not.
  for (const char* text : {"{}", R"({"schemaVersion": 0})", R"({"schemaVersion": -3})"}) {
    auto c = DecodeConfig(text);
    ASSERT_TRUE(c) << text;
    EXPECT_TRUE(NeedsMigration(*c)) << text;
  }
  auto c = DecodeConfig(R"({"schemaVersion": 9223372036854775807})");
  ASSERT_TRUE(c);
  EXPECT_FALSE(NeedsMigration(*c));
  EXPECT_EQ(c->SchemaVersion, 9223372036854775807);
}

TEST(ConfigRead, BadInputFailsWithTheProblemNamed) {
  struct Case {
    const char* text;
    const char* expected;  // part of the error text
  };
  // Each error names the path to the bad value using dots and [index]. A number with a fraction or
  // an exponent is not an integer even when its value is whole, as with 1e3. One past the 64-bit
  // maximum gets its own message, while a far larger number gets the general one. A byte that is
  // not valid UTF-8 inside a string is refused.
  const Case cases[] = {
      {"", "unexpected end of input"},
      {"   \n", "unexpected end of input"},
      {"not json", "syntax error"},
      {R"({"schemaVersion": 1,})", "syntax error"},
      {"[]", "the settings: expected an object, found an array"},
      {"null", "the settings: expected an object, found null"},
      {"\"text\"", "the settings: expected an object, found a string"},
      {R"({"schemaVersion": "1"})", "schemaVersion: expected an integer, found a string"},
      {R"({"schemaVersion": 1.5})", "schemaVersion: expected an integer"},
      {R"({"schemaVersion": 1e3})", "schemaVersion: expected an integer"},
      {R"({"schemaVersion": 9223372036854775808})", "does not fit a 64-bit integer"},
      {R"({"schemaVersion": 99999999999999999999999})", "schemaVersion: expected an integer"},
      {R"({"nimbase": []})", "nimbase: expected an object, found an array"},
      {R"({"nimbase": {"prod": {}}})", "nimbase.prod: expected an array, found an object"},
      {R"({"nimbase": {"prod": [{}, {"domain": 5}]}})",
       "nimbase.prod[1].domain: expected a string, found an integer"},
      {R"({"nimbase": {"dev": {"auth": {"username": false}}}})",
       "nimbase.dev.auth.username: expected a string, found a boolean"},
      {R"({"targets": {"desktop": "true"}})", "targets.desktop: expected a boolean, found a string"},
      {R"({"targets": {"mobile": 1}})", "targets.mobile: expected a boolean, found an integer"},
      {R"({"dev": {"entry": "x"}})", "dev.entry: expected an object, found a string"},
      {R"({"packageManager": ["npm"]})", "packageManager: expected a string, found an array"},
      {"{\"dev\": {\"origin\": \"\xff\"}}", "invalid string"},
  };
  for (const auto& tc : cases) {
    auto c = DecodeConfig(tc.text);
    ASSERT_FALSE(c) << "accepted: " << tc.text;
    EXPECT_NE(c.error().text().find(tc.expected), std::string::npos)
        << tc.text << "\n  error: " << c.error().text();
  }
}

TEST(ConfigRead, DeepNestingIsNoCrash) {
  // An unknown member nested 100000 arrays deep must still decode.
  std::string deep = "{\"extra\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
  auto c = DecodeConfig(deep);
  EXPECT_TRUE(c);
}

// Load and Save on a real folder, with the credential store out of reach.
using ConfigFiles = test::WithoutCredentialStore;

TEST_F(ConfigFiles, SaveWritesModesAndBytesWithoutPasswords) {
  // The passwords are cleared first, so Save has none to keep and gives no warning.
  Config c = fullRecord();
  c.Nimbase.Dev.Auth.Password.clear();
  c.Nimbase.Prod[0].Auth.Password.clear();
  auto st = Save(c, dir.path);
  ASSERT_TRUE(st) << st.error().text();
  EXPECT_EQ(st->warning, "") << "no password to keep, so no warning";

  // The folder must come out 0755 and the file 0644; the 07777 mask keeps the permission, setuid,
  // setgid and sticky bits.
  struct stat folder {}, file {};
  ASSERT_EQ(::stat((dir.path / ".tavik").c_str(), &folder), 0);
  ASSERT_EQ(::stat((dir.path / ".tavik/config.json").c_str(), &file), 0);
  EXPECT_EQ(folder.st_mode & 07777, 0755);
  EXPECT_EQ(file.st_mode & 07777, 0644);
  // The file holds exactly what EncodeConfig gives for the record.
  EXPECT_EQ(readText(dir.path / ".tavik/config.json"), EncodeConfig(c));

  auto back = Load(dir.path);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, c);
}

TEST_F(ConfigFiles, UnreachableStoreWarnsOnceAndStillWrites) {
  Config c = fullRecord();  // two passwords to keep
  // An older file is already in place, so Save must replace it.
  dir.write(".tavik/config.json", R"({"old": true})");
  ::testing::internal::CaptureStdout();
  // Stdout is captured to show that Save prints nothing and leaves the warning to its caller.
  auto st = Save(c, dir.path);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "the caller shows the warning";
  ASSERT_TRUE(st) << st.error().text();
  // The warning points to TAVIK_USERNAME and TAVIK_PASSWORD in .env as the other way to give the
  // credentials.
  EXPECT_EQ(st->warning,
            "資格情報ストアを利用できないため、パスワードを保存しませんでした。"
            ".env の TAVIK_USERNAME と TAVIK_PASSWORD で指定できます");

  std::string text = readText(dir.path / ".tavik/config.json");
  // Neither the password key nor any password value reaches the file.
  EXPECT_EQ(text.find("password"), std::string::npos);
  EXPECT_EQ(text.find("secret"), std::string::npos);

  // Nothing to complete the passwords from: they come back empty.
  auto back = Load(dir.path);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->Nimbase.Dev.Auth.Username, "alice");
  EXPECT_EQ(back->Nimbase.Dev.Auth.Password, "");
  EXPECT_EQ(back->Nimbase.Prod[0].Auth.Password, "");
}

TEST_F(ConfigFiles, PasswordInAnOldFileIsReadAsItStands) {
  // The file has no schemaVersion, so besides returning the password as written, Load reports that
  // the file needs migration.
  dir.write(".tavik/config.json",
            R"({"nimbase": {"dev": {"domain": "d.example", "auth": {"username": "u", "password": "from-file"}}}})");
  auto c = Load(dir.path);
  ASSERT_TRUE(c) << c.error().text();
  EXPECT_EQ(c->Nimbase.Dev.Auth.Password, "from-file");
  EXPECT_TRUE(NeedsMigration(*c));
}

TEST_F(ConfigFiles, UnreachableStoreKeepsPasswordsTheOldFileHeld) {
  // An earlier release wrote the production password into the file; a new
  // environment is added while no store can be reached.
  dir.write(".tavik/config.json",
            R"({"nimbase": {"dev": {"domain": "d.example", "auth": {"username": "u"}},)"
            R"( "prod": [{"name": "old", "domain": "p.example", "auth": {"username": "ops", "password": "legacy"}}]}})");
  auto c = Load(dir.path);
  ASSERT_TRUE(c) << c.error().text();
  // One password is typed for dev and one for a new production entry; the file held neither
  // before.
  c->Nimbase.Dev.Auth.Password = "typed-now";
  c->Nimbase.Prod.push_back({"new", "q.example", {"ops", "also-typed"}});
  ASSERT_TRUE(Save(*c, dir.path));

  std::string text = readText(dir.path / ".tavik/config.json");
  // Only the password the file already held is written back; the new ones are dropped.
  EXPECT_NE(text.find("\"password\": \"legacy\""), std::string::npos) << text;
  EXPECT_EQ(text.find("typed-now"), std::string::npos) << text;
  EXPECT_EQ(text.find("also-typed"), std::string::npos) << text;
  auto back = Load(dir.path);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Nimbase.Prod[0].Auth.Password, "legacy");
  EXPECT_EQ(back->Nimbase.Prod[1].Auth.Password, "");

  // A changed password is a new one: it is not written either.
  back->Nimbase.Prod[0].Auth.Password = "changed";
  // Changing the held password makes it a new one, so the file then holds no password at all.
  ASSERT_TRUE(Save(*back, dir.path));
  text = readText(dir.path / ".tavik/config.json");
  EXPECT_EQ(text.find("password"), std::string::npos) << text;
}

TEST_F(ConfigFiles, LoadErrorsNameTheFileOrItsProblem) {
  // With no file, the error is NotFound and names .tavik/config.json.
  auto missing = Load(dir.path);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(sys::ErrorKind::NotFound));
  EXPECT_NE(missing.error().text().find(".tavik/config.json"), std::string::npos);

  dir.write(".tavik/config.json", R"({"schemaVersion": "1"})");
  auto wrongType = Load(dir.path);
  ASSERT_FALSE(wrongType);
  EXPECT_NE(wrongType.error().text().find("schemaVersion"), std::string::npos);

  // A folder where the file belongs also fails to load.
  std::filesystem::remove(dir.path / ".tavik/config.json");
  std::filesystem::create_directory(dir.path / ".tavik/config.json");
  EXPECT_FALSE(Load(dir.path));
}

TEST_F(ConfigFiles, SaveFailsWhenTheFolderCannotBeMade) {
  // A plain file takes the place of .tavik, so Save cannot make the folder; it fails and leaves
  // that file as it was.
  dir.write(".tavik", "a file where the folder belongs");
  auto st = Save(Config{}, dir.path);
  ASSERT_FALSE(st);
  EXPECT_EQ(readText(dir.path / ".tavik"), "a file where the folder belongs");
}

}  // namespace
}  // namespace tavik::config
