#include <gtest/gtest.h>

#include "sys/error.hpp"

namespace tavik::sys {
namespace {

TEST(Error, WrappingKeepsCauseAndKind) {
  Error aborted = makeError("user aborted", ErrorKind::Aborted);
  Error wrapped = wrapError("設定エラー", wrapError("入力エラー", aborted));
  EXPECT_EQ(wrapped.text(), "設定エラー: 入力エラー: user aborted");
  EXPECT_TRUE(wrapped.is(ErrorKind::Aborted));
  EXPECT_FALSE(wrapped.is(ErrorKind::NotFound));
  EXPECT_FALSE(makeError("plain").is(ErrorKind::Aborted));
}

TEST(Error, ResultCarriesFailure) {
  auto f = []() -> Result<int> { return fail("boom", ErrorKind::NotFound); };
  auto r = f();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ErrorKind::NotFound));
  auto g = [&]() -> Status { return wrap("外側", f().error()); };
  EXPECT_EQ(g().error().text(), "外側: boom");
}

}  // namespace
}  // namespace tavik::sys
