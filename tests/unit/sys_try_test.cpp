// The early-return helpers: the failure passes up unchanged (kind and cause
// kept), the value is moved out, and the expression runs once.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sys/error.hpp"
#include "sys/try.hpp"

namespace tavik::sys {
namespace {

Result<std::unique_ptr<std::string>> make(bool ok, int& calls) {
  ++calls;
  if (!ok) return fail(wrapError("outer", makeError("inner", ErrorKind::kAborted)));
  return std::make_unique<std::string>("value");
}

Result<std::string> useAssign(bool ok, int& calls) {
  TAVIK_TRY_ASSIGN(auto owned, make(ok, calls));  // move-only value
  return *owned + "!";
}

Status useTry(bool ok, int& calls) {
  TAVIK_TRY(make(ok, calls));
  return {};
}

TEST(Try, ValueMovedOutAndExpressionRunOnce) {
  int calls = 0;
  auto r = useAssign(true, calls);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "value!");
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(useTry(true, calls));
  EXPECT_EQ(calls, 2);
}

TEST(Try, FailurePassesUpWithItsCause) {
  int calls = 0;
  for (auto text : {useAssign(false, calls).error().text(), useTry(false, calls).error().text()}) {
    EXPECT_EQ(text, "outer: inner");
  }
  EXPECT_TRUE(useTry(false, calls).error().is(ErrorKind::kAborted));
  EXPECT_EQ(calls, 3);
}

}  // namespace
}  // namespace tavik::sys
