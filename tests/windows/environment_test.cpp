// Environment variables on Windows (run under wine): values outside ASCII (a
// user folder, a user name, a domain suffix) reach every reader as UTF-8.
// This test program, unlike tavik.exe, has no manifest that makes UTF-8 the
// ANSI code page, so the C library's getenv would hand them over garbled.

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>

#include "prompt/checks.hpp"
#include "settings/config.hpp"
#include "settings/credential_env.hpp"
#include "settings/env.hpp"
#include "support/scoped_env.hpp"
#include "support/tavik_runner.hpp"
#include "sys/host/environment.hpp"

namespace tavik {
namespace {

const std::string kUserName = "ユーザー 名";
const std::string kPassword = "秘密のパスワード";

TEST(WindowsEnvironment, JapaneseValuesArriveAsUtf8) {
  test::ScopedEnv env;
  env.set("TAVIK_TEST_FOLDER", "C:\\Users\\田中\\テスト プロジェクト");
  env.set("TAVIK_USERNAME", kUserName);
  env.set("TAVIK_PASSWORD", kPassword);
  env.set("TAVIK_PROD_USERNAME", kUserName);
  env.set("TAVIK_PROD_PASSWORD", kPassword);
  env.set("TAVIK_DEFAULT_DOMAIN_SUFFIX", "例え.jp");

  // What the premise rests on: here the C library does not give UTF-8.
  if (::GetACP() != CP_UTF8) {
    const char* narrow = std::getenv("TAVIK_TEST_FOLDER");
    ASSERT_NE(narrow, nullptr);
    EXPECT_NE(std::string(narrow), "C:\\Users\\田中\\テスト プロジェクト");
  }

  EXPECT_EQ(sys::environmentValue("TAVIK_TEST_FOLDER"), "C:\\Users\\田中\\テスト プロジェクト");
  EXPECT_EQ(sys::environmentText("TAVIK_TEST_FOLDER"), "C:\\Users\\田中\\テスト プロジェクト");

  // The readers of the tool: credentials of development and production, and
  // the domain suffix the questions complete with.
  test::TempDir project;
  auto peeked = settings::peekEnv(project.path);
  ASSERT_TRUE(peeked) << peeked.error().text();
  EXPECT_EQ(peeked->username, kUserName);
  EXPECT_EQ(peeked->password, kPassword);
  settings::ProdEnvConfig prod;
  prod.name = "本番";
  settings::completeProdCredentials(prod);
  EXPECT_EQ(prod.auth.username, kUserName);
  EXPECT_EQ(prod.auth.password, kPassword);
  EXPECT_EQ(prompt::defaultDomainSuffix(), "例え.jp");
}

TEST(WindowsEnvironment, UnsetEmptyAndLongValues) {
  test::ScopedEnv env;
  env.unset("TAVIK_TEST_UNSET");
  EXPECT_EQ(sys::environmentValue("TAVIK_TEST_UNSET"), std::nullopt);
  EXPECT_EQ(sys::environmentText("TAVIK_TEST_UNSET"), "");

  // An empty value is a value (the C library cannot hold one, the process
  // environment can).
  env.keep("TAVIK_TEST_EMPTY");
  ASSERT_TRUE(::SetEnvironmentVariableW(L"TAVIK_TEST_EMPTY", L""));
  EXPECT_EQ(sys::environmentValue("TAVIK_TEST_EMPTY"), "");

  // Longer than any first guess of a buffer, with characters outside the
  // Basic Multilingual Plane.
  std::string longValue;
  for (int i = 0; i < 3000; ++i) longValue += "あ\xf0\x9f\x93\xa6";
  env.set("TAVIK_TEST_LONG", longValue);
  EXPECT_EQ(sys::environmentValue("TAVIK_TEST_LONG"), longValue);
}

}  // namespace
}  // namespace tavik
