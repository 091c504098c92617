/*
 * Checks how errors chain. wrapError puts its text in front with a colon and a space, and is()
 * still sees the inner kind. withHint adds a hint that stays out of the text, and when hints are
 * stacked the outermost one wins. fail and wrap carry errors into Result and Status.
 */
#include <gtest/gtest.h>

#include "sys/error.hpp"

namespace tavik::sys {
namespace {

TEST(Error, WrappingKeepsCauseAndKind) {
  Error aborted = makeError("user aborted", ErrorKind::kAborted);
  // Two nested wraps join three texts, outermost first, and is() still finds kAborted on the
  // innermost error.
  Error wrapped = wrapError("設定エラー", wrapError("入力エラー", aborted));
  EXPECT_EQ(wrapped.text(), "設定エラー: 入力エラー: user aborted");
  EXPECT_TRUE(wrapped.is(ErrorKind::kAborted));
  EXPECT_FALSE(wrapped.is(ErrorKind::kNotFound));
  EXPECT_FALSE(makeError("plain").is(ErrorKind::kAborted));
}

TEST(Error, HintSurvivesWrappingAndTheOutermostWins) {
  Error inner = withHint(makeError("認証情報が設定されていません"), "set the password");
  EXPECT_EQ(wrapError("デプロイエラー", inner).hintText(), "set the password");
  EXPECT_EQ(wrapError("x", inner).text(), "x: 認証情報が設定されていません");  // not part of the text
  EXPECT_EQ(withHint(wrapError("x", inner), "outer").hintText(), "outer");
  EXPECT_EQ(makeError("plain").hintText(), "");
}

TEST(Error, ResultCarriesFailure) {
  auto f = []() -> Result<int> { return fail("boom", ErrorKind::kNotFound); };
  auto r = f();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ErrorKind::kNotFound));
  auto g = [&]() -> Status { return wrap("外側", f().error()); };
  EXPECT_EQ(g().error().text(), "外側: boom");
}

}  // namespace
}  // namespace tavik::sys
