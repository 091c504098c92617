#include <gtest/gtest.h>

#include <string>

#include "formats/json_reader.hpp"

namespace tavik::formats {
namespace {

std::string arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Arrays and objects in turn, `depth` of them, around a number.
std::string mixed(int depth) {
  std::string open, close;
  for (int i = 0; i < depth; ++i) {
    open += i % 2 == 0 ? "[" : "{\"a\": ";
    close.insert(0, i % 2 == 0 ? "]" : "}");
  }
  return open + "0" + close;
}

TEST(JsonReader, NestingLimit) {
  struct Case {
    std::string what;
    std::string text;
    bool accepted;
  };
  const std::string tooDeep = "json: .tavik/manifest.json: nested deeper than 64 levels";
  const Case cases[] = {
      {"arrays at the limit", arrays(64), true},
      {"arrays one beyond", arrays(65), false},
      {"arrays and objects in turn at the limit", mixed(64), true},
      {"arrays and objects in turn, one beyond", mixed(65), false},
      {"brackets in strings do not count", "[\"" + std::string(100, '[') + "\"]", true},
      {"an escaped quote does not end a string", "[\"\\\"" + std::string(100, '{') + "\"]", true},
      {"an escaped backslash ends before the quote", "[\"\\\\\", " + arrays(64) + "]", false},
      {"closing brackets lower the depth", "[" + arrays(63) + ", " + arrays(63) + "]", true},
      {"surplus closing brackets count for nothing", std::string(100, ']') + arrays(65), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto checked = checkJsonDepth(c.text, ".tavik/manifest.json");
    EXPECT_EQ(checked.has_value(), c.accepted);
    if (c.accepted) {
      EXPECT_TRUE(parseJson(c.text, ".tavik/manifest.json").has_value());
    } else {
      EXPECT_EQ(checked.error().text(), tooDeep);
      auto parsed = parseJson(c.text, ".tavik/manifest.json");
      ASSERT_FALSE(parsed.has_value());
      EXPECT_EQ(parsed.error().text(), tooDeep);
    }
  }
}

TEST(JsonReader, ParsesAndReportsSyntaxErrors) {
  auto ordered = parseOrderedJson(R"({"z": 1, "a": [true, null]})", "x.json");
  ASSERT_TRUE(ordered.has_value());
  EXPECT_EQ(ordered->begin().key(), "z");
  EXPECT_EQ((*ordered)["a"][0], true);

  auto broken = parseJson("{\"a\": ", "x.json");
  ASSERT_FALSE(broken.has_value());
  EXPECT_TRUE(broken.error().text().starts_with("[json.exception.parse_error.101] "))
      << broken.error().text();
  EXPECT_TRUE(
      jsonErrorText(broken.error()).starts_with("json: parse error at line 1, column 7: syntax error"))
      << jsonErrorText(broken.error());
  auto deep = parseJson(arrays(65), "x.json");
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(jsonErrorText(deep.error()), "json: x.json: nested deeper than 64 levels");
}

}  // namespace
}  // namespace tavik::formats
