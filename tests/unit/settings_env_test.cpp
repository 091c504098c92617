// .env reading and the credentials it gives.

#include <gtest/gtest.h>

#include "settings/env.hpp"
#include "support/settings_test_env.hpp"

namespace tavik::settings {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Pairs come back in file order, with duplicate names kept and no $ expansion.
TEST(Dotenv, Forms) {
  struct Case {
    std::string text;
    Pairs expected;
  };
  const Case cases[] = {
      {"A=1\nB=two words\n", {{"A", "1"}, {"B", "two words"}}},
      {"\n  # comment\n\t\nA=1", {{"A", "1"}}},
      {"export A=1\nexport\tB = 2 \n", {{"A", "1"}, {"B", "2"}}},
      {"export=1\n", {{"export", "1"}}},
      {"A=\nB=''\nC=\"\"", {{"A", ""}, {"B", ""}, {"C", ""}}},
      {"A=pass#word # comment\nB=x\t#c", {{"A", "pass#word"}, {"B", "x"}}},
      {"A='$HOME \\n \"q\"' # c", {{"A", "$HOME \\n \"q\""}}},
      {"A=\"a\\nb\\t\\\"c\\\" \\\\ \\$x \\q # not a comment\"  # comment",
       {{"A", "a\nb\t\"c\" \\ $x \\q # not a comment"}}},
      {"KEY=\"line1\nline2\"\nNEXT=1", {{"KEY", "line1\nline2"}, {"NEXT", "1"}}},
      {"A=$OTHER ${X}", {{"A", "$OTHER ${X}"}}},  // no expansion
      {"A=1\r\nB=\"x\"\r\n", {{"A", "1"}, {"B", "x"}}},
      {"\xEF\xBB\xBF"
       "A=1",
       {{"A", "1"}}},
      {"a.b_C9=日本語", {{"a.b_C9", "日本語"}}},
      {"A=1\nA=2", {{"A", "1"}, {"A", "2"}}},
  };
  for (const auto& tc : cases) {
    auto r = parseDotenv(tc.text);
    ASSERT_TRUE(r) << tc.text << "\n  error: " << r.error().text();
    EXPECT_EQ(*r, tc.expected) << tc.text;
  }
}

TEST(Dotenv, BadInputNamesTheLine) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // Line numbers count from 1 and include blank lines. A name may not be empty, start with a digit
  // or contain a hyphen. Anything after a closing quote is refused, even a second quoted piece. A
  // line of 1 MiB is over the 65536-byte limit.
  const Case cases[] = {
      {"A=1\nnot a pair\n", "line 2: expected NAME=value"},
      {"A=1\n\nJUSTNAME\n", "line 3: expected NAME=value"},
      {"=value", "line 1: invalid variable name \"\""},
      {"1A=x", "line 1: invalid variable name \"1A\""},
      {"A-B=x", "line 1: invalid variable name \"A-B\""},
      {"A=1\nB=\"open\nstill open", "line 2: double-quoted value has no closing quote"},
      {"B='open", "line 1: single-quoted value has no closing quote"},
      {"A=\"x\" y", "line 1: unexpected text after the closing quote"},
      {"A='it''s'", "line 1: unexpected text after the closing quote"},
      {"A=1\nB=x" + std::string(1, '\0') + "y\n", "line 2: contains a NUL byte"},
      {"A=1\nB=" + std::string(1 << 20, 'x') + "\n", "line 2: longer than 65536 bytes"},
  };
  for (const auto& tc : cases) {
    // Each text must fail, and the check below only needs the expected part to appear in the
    // error.
    auto r = parseDotenv(tc.text);
    ASSERT_FALSE(r) << tc.text.substr(0, 80);
    EXPECT_NE(r.error().text().find(tc.expected), std::string::npos)
        << tc.text.substr(0, 80) << "\n  error: " << r.error().text();
  }
}

using LoadEnvTest = test::WithoutCredentialStore;

TEST_F(LoadEnvTest, EnvFileGivesCredentialsAndTheEnvironmentWins) {
  // Both credential variables are unset first, so only the file can supply them.
  environment.unset("TAVIK_USERNAME");
  environment.unset("TAVIK_PASSWORD");
  // A variable that is already set keeps its value even when it is empty; .env only fills names
  // that are not set.
  environment.set("TAVIK_TEST_OTHER", "");  // set but empty still wins
  dir.write(".env",
            "TAVIK_USERNAME=file-user\nexport TAVIK_PASSWORD='p@ss #1'\nTAVIK_TEST_OTHER=x\n"
            "TAVIK_PASSWORD=\"last wins\"\n");
  auto env = loadEnv(dir.path);
  ASSERT_TRUE(env) << env.error().text();
  EXPECT_EQ(env->username, "file-user");
  // Within the file the last assignment wins, so "last wins" replaces the earlier single-quoted
  // p@ss #1.
  EXPECT_EQ(env->password, "last wins");
  EXPECT_TRUE(hasAuth(*env));
  // The file's x did not replace the empty value already in the environment.
  EXPECT_STREQ(std::getenv("TAVIK_TEST_OTHER"), "");

  // Now the environment supplies the username; with TAVIK_PASSWORD unset again, the file supplies
  // the password once more.
  environment.set("TAVIK_USERNAME", "env-user");
  environment.unset("TAVIK_PASSWORD");
  env = loadEnv(dir.path);
  ASSERT_TRUE(env);
  EXPECT_EQ(env->username, "env-user");
  EXPECT_EQ(env->password, "last wins");
}

TEST_F(LoadEnvTest, NoEnvFileIsNoError) {
  // There is no .env, so the credentials come from the environment only.
  environment.set("TAVIK_USERNAME", "u");
  environment.unset("TAVIK_PASSWORD");
  auto env = loadEnv(dir.path);
  ASSERT_TRUE(env) << env.error().text();
  EXPECT_EQ(env->username, "u");
  EXPECT_EQ(env->password, "");
  EXPECT_FALSE(hasAuth(*env));
  // hasAuth needs both a username and a password to be non-empty; either one alone gives false.
  EXPECT_FALSE(hasAuth({"", "p"}));
}

TEST_F(LoadEnvTest, UnparsableFileFailsEvenWithCredentialsInTheEnvironment) {
  environment.set("TAVIK_USERNAME", "u");
  environment.set("TAVIK_PASSWORD", "p");
  environment.unset("TAVIK_TEST_EARLY");
  // The first line is valid, but the second opens a double quote that never closes.
  dir.write(".env", "TAVIK_TEST_EARLY=1\nA=\"unterminated\n");
  auto env = loadEnv(dir.path);
  ASSERT_FALSE(env);
  // The error is prefixed with .env and the line number of the problem.
  EXPECT_NE(env.error().text().find(".env: line 2:"), std::string::npos) << env.error().text();
  // Nothing from the valid first line was set, so the whole file is parsed before any variable is
  // applied.
  EXPECT_EQ(std::getenv("TAVIK_TEST_EARLY"), nullptr) << "nothing is set from a broken file";
}

TEST_F(LoadEnvTest, HugeLineNulByteAndNonFilesAreRefused) {
  dir.write(".env", "TAVIK_USERNAME=" + std::string(1'000'000, 'u') + "\n");
  auto huge = loadEnv(dir.path);
  ASSERT_FALSE(huge);
  EXPECT_NE(huge.error().text().find("line 1: longer than"), std::string::npos) << huge.error().text();

  // The length 19 is passed explicitly so the string keeps the NUL and what follows it; a plain
  // literal would stop at the NUL.
  dir.write(".env", std::string("TAVIK_USERNAME=a\0b\n", 19));
  auto nul = loadEnv(dir.path);
  ASSERT_FALSE(nul);
  EXPECT_NE(nul.error().text().find("line 1: contains a NUL byte"), std::string::npos);

  // A single byte over the whole-file cap fails the load, even though the content is nothing but
  // comment characters.
  dir.write(".env", std::string(kMaxDotenvFileBytes + 1, '#'));
  EXPECT_FALSE(loadEnv(dir.path));

  std::filesystem::remove(dir.path / ".env");
  // A FIFO at .env has to be refused by its file type.
  ASSERT_EQ(::mkfifo((dir.path / ".env").c_str(), 0644), 0);
  auto fifo = loadEnv(dir.path);  // must not block on the pipe
  ASSERT_FALSE(fifo);
  EXPECT_NE(fifo.error().text().find("not a regular file"), std::string::npos);

  std::filesystem::remove(dir.path / ".env");
  // A folder named .env is refused as well.
  std::filesystem::create_directory(dir.path / ".env");
  EXPECT_FALSE(loadEnv(dir.path));
}

}  // namespace
}  // namespace tavik::settings
