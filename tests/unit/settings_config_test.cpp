// The byte format of .tavik/config.json and the reading rules.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "settings/config.hpp"
#include "support/settings_test_env.hpp"
#include "support/tavik_runner.hpp"

namespace tavik::settings {
namespace {

using test::readText;

// Every member is filled: a dev password, a first production environment with a non-ASCII name and
// a password, and a second with empty auth. Between them they reach every branch of the encoder.
Config fullRecord() {
  Config c;
  c.schemaVersion = 1;
  c.nimbase.dev = {"dev.nimbase.example", {"alice", "dev-secret"}};
  c.nimbase.prod = {{"本番", "prod.example.com", {"bob", "prod-secret"}}, {"staging", "stg.example.com", {}}};
  c.dev = {"https://localhost:3000", {"/src/main/main.tsx", "/src/config/main.tsx"}};
  c.targets = {true, false};
  c.packageManager = "pnpm";
  return c;
}

TEST(ConfigFormat, FullRecordBytes) {
  // The expected bytes pin the encoding. Indentation is two spaces, members come in a fixed order,
  // nothing follows the closing brace, usernames are kept, passwords never appear, and the name 本番
  // stays raw UTF-8.
  EXPECT_EQ(encodeConfig(fullRecord()),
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
  // A password without a username would otherwise be the only auth member; the expected output
  // shows auth as {}.
  c.nimbase.dev.auth.password = "orphan";
  // Domain, origin, both entries and both target flags are written even when empty or false. A
  // schemaVersion of 0, an empty production list and an empty packageManager are dropped.
  EXPECT_EQ(encodeConfig(c),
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

// The project's default for `tavik dev --hmr`: written after the entries only
// when on, so files without it stay as they were; read back either way.
TEST(ConfigFormat, HotModuleReplacementSettingOnlyWhenOn) {
  // The full record is the base, so the search below can also pin where hmr sits among the other
  // members.
  Config c = fullRecord();
  c.dev.hmr = true;
  const std::string text = encodeConfig(c);
  // The searched text fixes the position: hmr is the last member of dev, right after the closing
  // brace of entry, at four spaces.
  EXPECT_NE(text.find("      \"config\": \"/src/config/main.tsx\"\n    },\n    \"hmr\": true\n  },\n"),
            std::string::npos)
      << text;
  auto back = decodeConfig(text);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_TRUE(back->dev.hmr);
  c.dev.hmr = false;
  EXPECT_EQ(encodeConfig(c).find("hmr"), std::string::npos);
  // Member names are matched without regard to case, so HMR sets the same flag.
  auto read = decodeConfig(R"({"dev": {"HMR": true}})");
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->dev.hmr);
  // A string where a boolean belongs fails the whole decode instead of being ignored.
  EXPECT_FALSE(decodeConfig(R"({"dev": {"hmr": "yes"}})"));
}

TEST(ConfigFormat, EscapesHtmlCharactersAndKeepsUtf8) {
  Config c;
  // The input holds both an actual newline and the actual U+2028 character, since this is not a
  // raw string literal.
  c.nimbase.dev.domain = "a<b>&\"c\\\n日本\u2028";
  std::string text = encodeConfig(c);
  EXPECT_NE(text.find(R"("domain": "a\u003cb\u003e\u0026\"c\\\n日本\u2028")"), std::string::npos) << text;
}

TEST(ConfigFormat, RoundTripKeepsEverythingButPasswords) {
  Config c = fullRecord();
  auto back = decodeConfig(encodeConfig(c));
  ASSERT_TRUE(back) << back.error().text();
  // Passwords are never written, so they come back empty; clearing them in the original lets one
  // comparison check that every other member survives.
  c.nimbase.dev.auth.password.clear();
  c.nimbase.prod[0].auth.password.clear();
  EXPECT_EQ(*back, c);
}

TEST(ConfigRead, NamesIgnoreCaseUnknownMembersAndNullsAreHarmless) {
  // The input mixes member names in different cases, an unknown member with nested content, nulls
  // at several levels, and a password held in the file.
  auto c = decodeConfig(R"({
    "SCHEMAVERSION": 1,
    "extra": {"anything": [1, 2, {"x": null}]},
    "Nimbase": {"DEV": {"Domain": "d.example", "AUTH": {"UserName": "u", "PASSWORD": "p"}},
                "prod": [null, {"name": "n", "future": true}]},
    "dev": {"origin": null, "entry": {"Main": "/m", "config": null}},
    "targets": null,
    "packagemanager": "yarn"
  })");
  ASSERT_TRUE(c) << c.error().text();
  EXPECT_EQ(c->schemaVersion, 1);
  EXPECT_EQ(c->nimbase.dev.domain, "d.example");
  EXPECT_EQ(c->nimbase.dev.auth.username, "u");
  // A password present in the text is read, even though encoding never writes one.
  EXPECT_EQ(c->nimbase.dev.auth.password, "p");
  ASSERT_EQ(c->nimbase.prod.size(), 2u);
  // A null element of the prod array becomes a default entry, and it still counts toward the
  // length of two.
  EXPECT_EQ(c->nimbase.prod[0], ProdEnvConfig{});
  EXPECT_EQ(c->nimbase.prod[1].name, "n");
  EXPECT_EQ(c->dev.origin, "");
  EXPECT_EQ(c->dev.entry.main, "/m");
  // A null targets member falls back to the same desktop-only default as a missing one.
  EXPECT_EQ(c->targets, (project::Targets{.desktop = true, .mobile = false})) << "null: as if missing";
  EXPECT_EQ(c->packageManager, "yarn");
}

TEST(ConfigRead, MissingTargetsMeanTheDesktopOnly) {
  struct Case {
    const char* text;
    project::Targets targets;
  } cases[] = {
      {R"({"schemaVersion": 1})", {.desktop = true, .mobile = false}},
      {R"({"targets": {"mobile": true}})", {.desktop = false, .mobile = true}},
      {R"({"targets": {}})", {.desktop = false, .mobile = false}},
      {R"({"targets": {"desktop": true, "mobile": true}})", {.desktop = true, .mobile = true}},
  };
  for (const auto& c : cases) {
    auto decoded = decodeConfig(c.text);
    ASSERT_TRUE(decoded) << c.text;
    EXPECT_EQ(decoded->targets, c.targets) << c.text;
  }
}

TEST(ConfigRead, LaterMemberOfTheSameNameWins) {
  // With names matched regardless of case, all three members are the same one; the last value,
  // bun, is the one kept.
  auto c = decodeConfig(R"({"packageManager": "npm", "PackageManager": null, "PACKAGEMANAGER": "bun"})");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->packageManager, "bun");
}

TEST(ConfigRead, SchemaVersionZeroOrMissingNeedsMigration) {
  // Any schemaVersion below 1 needs migration, including a missing one and a negative one.
  for (const char* text : {"{}", R"({"schemaVersion": 0})", R"({"schemaVersion": -3})"}) {
    auto c = decodeConfig(text);
    ASSERT_TRUE(c) << text;
    EXPECT_TRUE(needsMigration(*c)) << text;
  }
  // The largest 64-bit signed value is accepted exactly and needs no migration; one more fails in
  // the table of bad inputs.
  auto c = decodeConfig(R"({"schemaVersion": 9223372036854775807})");
  ASSERT_TRUE(c);
  EXPECT_FALSE(needsMigration(*c));
  EXPECT_EQ(c->schemaVersion, 9223372036854775807);
}

TEST(ConfigRead, BadInputFailsWithTheProblemNamed) {
  struct Case {
    const char* text;
    const char* expected;  // part of the error text
  };
  // Error texts name the member path in dotted form with array indices, such as
  // nimbase.prod[1].domain, and then the expected and found types. Empty or blank input is an
  // unexpected end, and a trailing comma is a syntax error. 1.5 and 1e3 are refused as integers,
  // even though 1e3 is whole. A value of exactly 2^63 gets the 64-bit message, while a far larger
  // number gets the plain integer message. The 0xff byte is not valid UTF-8.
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
    auto c = decodeConfig(tc.text);
    ASSERT_FALSE(c) << "accepted: " << tc.text;
    // Only part of the text is required, so the message may carry more context around it.
    EXPECT_NE(c.error().text().find(tc.expected), std::string::npos)
        << tc.text << "\n  error: " << c.error().text();
  }
}

TEST(ConfigRead, DeepNestingIsNoCrash) {
  // The nesting sits inside an unknown member, which shows that depth is checked even where
  // content is otherwise skipped. That is 100000 levels against a limit of 64.
  std::string deep = "{\"extra\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
  auto c = decodeConfig(deep);
  // Refused before parsing, with the file named, however deep it goes.
  ASSERT_FALSE(c);
  // The whole text is pinned, and it names .tavik/config.json even though these bytes were never
  // read from a file.
  EXPECT_EQ(c.error().text(), "json: .tavik/config.json: nested deeper than 64 levels");
}

// Load and Save on a real folder, with the credential store out of reach.
using ConfigFiles = test::WithoutCredentialStore;

TEST_F(ConfigFiles, SaveWritesModesAndBytesWithoutPasswords) {
  Config c = fullRecord();
  // With no passwords, save has nothing it could fail to keep, so the warning must be empty.
  c.nimbase.dev.auth.password.clear();
  c.nimbase.prod[0].auth.password.clear();
  auto st = save(c, dir.path);
  ASSERT_TRUE(st) << st.error().text();
  EXPECT_EQ(st->warning, "") << "no password to keep, so no warning";

  struct stat folder {
  }, file{};
  ASSERT_EQ(::stat((dir.path / ".tavik").c_str(), &folder), 0);
  ASSERT_EQ(::stat((dir.path / ".tavik/config.json").c_str(), &file), 0);
  // Masking with 07777 drops the file-type bits, leaving only the permission bits to compare: 0755
  // for the folder and 0644 for the file.
  EXPECT_EQ(folder.st_mode & 07777, 0755);
  EXPECT_EQ(file.st_mode & 07777, 0644);
  // The file holds exactly the bytes of encodeConfig, and loading it back gives the same record.
  EXPECT_EQ(readText(dir.path / ".tavik/config.json"), encodeConfig(c));

  auto back = load(dir.path);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, c);
}

TEST_F(ConfigFiles, UnreachableStoreWarnsOnceAndStillWrites) {
  Config c = fullRecord();  // two passwords to keep
  // The existing file must not stop the write.
  dir.write(".tavik/config.json", R"({"old": true})");
  ::testing::internal::CaptureStdout();
  auto st = save(c, dir.path);
  // save prints nothing to stdout; the warning is only returned in st->warning.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "the caller shows the warning";
  ASSERT_TRUE(st) << st.error().text();
  // A single warning covers both the dev password and the password of 本番 that could not be kept,
  // and it names the variables that can supply them.
  EXPECT_EQ(st->warning,
            "資格情報ストアを利用できないため、パスワードを保存しませんでした。"
            ".env の TAVIK_USERNAME と TAVIK_PASSWORD、TAVIK_PROD____PASSWORD で指定できます")
      << "the development pair, and the password of the production environment 本番";

  std::string text = readText(dir.path / ".tavik/config.json");
  // Checking for secret as well catches the password values under any member name, not only under
  // password.
  EXPECT_EQ(text.find("password"), std::string::npos);
  EXPECT_EQ(text.find("secret"), std::string::npos);

  // Nothing to complete the passwords from: they come back empty.
  auto back = load(dir.path);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->nimbase.dev.auth.username, "alice");
  EXPECT_EQ(back->nimbase.dev.auth.password, "");
  EXPECT_EQ(back->nimbase.prod[0].auth.password, "");
}

// The file has no schemaVersion, so it needs migration, and the password written in it is loaded
// into memory as it stands.
TEST_F(ConfigFiles, PasswordInAnOldFileIsReadAsItStands) {
  dir.write(
      ".tavik/config.json",
      R"({"nimbase": {"dev": {"domain": "d.example", "auth": {"username": "u", "password": "from-file"}}}})");
  auto c = load(dir.path);
  ASSERT_TRUE(c) << c.error().text();
  EXPECT_EQ(c->nimbase.dev.auth.password, "from-file");
  EXPECT_TRUE(needsMigration(*c));
}

TEST_F(ConfigFiles, UnreachableStoreKeepsPasswordsTheOldFileHeld) {
  // An earlier release wrote the production password into the file; a new
  // environment is added while no store can be reached.
  dir.write(
      ".tavik/config.json",
      R"({"nimbase": {"dev": {"domain": "d.example", "auth": {"username": "u"}},)"
      R"( "prod": [{"name": "old", "domain": "p.example", "auth": {"username": "ops", "password": "legacy"}}]}})");
  auto c = load(dir.path);
  ASSERT_TRUE(c) << c.error().text();
  // Both new passwords are typed while the store cannot be reached, so neither has anywhere to go.
  c->nimbase.dev.auth.password = "typed-now";
  c->nimbase.prod.push_back({"new", "q.example", {"ops", "also-typed"}});
  ASSERT_TRUE(save(*c, dir.path));

  std::string text = readText(dir.path / ".tavik/config.json");
  // The password the old file held is written back unchanged, while the two typed passwords are
  // not written at all.
  EXPECT_NE(text.find("\"password\": \"legacy\""), std::string::npos) << text;
  EXPECT_EQ(text.find("typed-now"), std::string::npos) << text;
  EXPECT_EQ(text.find("also-typed"), std::string::npos) << text;
  auto back = load(dir.path);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->nimbase.prod[0].auth.password, "legacy");
  EXPECT_EQ(back->nimbase.prod[1].auth.password, "");

  // A changed password is a new one: it is not written either.
  back->nimbase.prod[0].auth.password = "changed";
  ASSERT_TRUE(save(*back, dir.path));
  text = readText(dir.path / ".tavik/config.json");
  EXPECT_EQ(text.find("password"), std::string::npos) << text;
}

TEST_F(ConfigFiles, LoadErrorsNameTheFileOrItsProblem) {
  // A missing file is a kNotFound error whose text names the path.
  auto missing = load(dir.path);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(sys::ErrorKind::kNotFound));
  EXPECT_NE(missing.error().text().find(".tavik/config.json"), std::string::npos);

  // A type error found while loading names the member, just as decoding does.
  dir.write(".tavik/config.json", R"({"schemaVersion": "1"})");
  auto wrongType = load(dir.path);
  ASSERT_FALSE(wrongType);
  EXPECT_NE(wrongType.error().text().find("schemaVersion"), std::string::npos);

  std::filesystem::remove(dir.path / ".tavik/config.json");
  // A folder where the file belongs also fails the load.
  std::filesystem::create_directory(dir.path / ".tavik/config.json");
  EXPECT_FALSE(load(dir.path));
}

TEST_F(ConfigFiles, SaveFailsWhenTheFolderCannotBeMade) {
  // A plain file named .tavik stops the folder from being made; save fails and leaves that file's
  // bytes untouched.
  dir.write(".tavik", "a file where the folder belongs");
  auto st = save(Config{}, dir.path);
  ASSERT_FALSE(st);
  EXPECT_EQ(readText(dir.path / ".tavik"), "a file where the folder belongs");
}

}  // namespace
}  // namespace tavik::settings
