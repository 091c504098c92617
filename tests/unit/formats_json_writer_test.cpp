#include <gtest/gtest.h>

#include "formats/json_writer.hpp"

namespace tavik::formats {
namespace {

TEST(JsonWriter, EscapesAsTheFilesNeed) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"a<b>&c", R"("a\u003cb\u003e\u0026c")"},
      {"日本語", "\"日本語\""},
      {"line\u2028para\u2029", R"("line\u2028para\u2029")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
      {"bad\xff", R"("bad\ufffd")"},
      {"\xe2\x80", R"("\ufffd\ufffd")"},  // truncated sequence
      {"😀", "\"😀\""},
  };
  for (const auto& c : cases) EXPECT_EQ(jsonQuote(c.in), c.out) << c.in;
}

TEST(JsonWriter, LayoutOfNestedValues) {
  auto doc = nlohmann::json::parse(R"({"b":{"z":1,"a":[1,"x",{}]},"a":[],"c":{},"d":null,"e":true})");
  EXPECT_EQ(writeJson(doc),
            "{\n"
            "  \"a\": [],\n"
            "  \"b\": {\n"
            "    \"a\": [\n"
            "      1,\n"
            "      \"x\",\n"
            "      {}\n"
            "    ],\n"
            "    \"z\": 1\n"
            "  },\n"
            "  \"c\": {},\n"
            "  \"d\": null,\n"
            "  \"e\": true\n"
            "}");
}

TEST(JsonWriter, RecordsKeepFieldOrder) {
  nlohmann::ordered_json rec;
  rec["schemaVersion"] = 2;
  rec["framework"] = "react";
  rec["auth"] = nlohmann::ordered_json::object();
  EXPECT_EQ(writeJson(rec), "{\n  \"schemaVersion\": 2,\n  \"framework\": \"react\",\n  \"auth\": {}\n}");
  EXPECT_EQ(writeJsonCompact(rec), R"({"schemaVersion":2,"framework":"react","auth":{}})");
}

TEST(JsonWriter, NumbersInShortestForm) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {{"1", "1"},
                        {"1.0", "1"},
                        {"-3", "-3"},
                        {"1.5", "1.5"},
                        {"0.1", "0.1"},
                        {"1e21", "1e+21"},
                        {"1e-7", "1e-7"},
                        {"123456789012", "123456789012"},
                        {"2.50", "2.5"},
                        {"1e20", "100000000000000000000"},
                        {"18446744073709551615", "18446744073709551615"}};
  for (const auto& c : cases) EXPECT_EQ(writeJson(nlohmann::json::parse(c.in)), c.out) << c.in;
}

TEST(JsonWriter, IndentPrefixesContinuationLines) {
  auto v = nlohmann::json::parse(R"({"ja":"名前","en":"name"})");
  EXPECT_EQ(writeJson(v, "  "), "{\n    \"en\": \"name\",\n    \"ja\": \"名前\"\n  }");
}

TEST(JsonWriter, RoundTripIsStable) {
  const char* text =
      "{\n  \"config\": {\n    \"html\": \"html/config.html\",\n    \"js\": [\n      \"js/config.js\"\n    "
      "]\n  },\n"
      "  \"manifest_version\": 1,\n  \"x\": \"\\u003c\\u0026\"\n}";
  EXPECT_EQ(writeJson(nlohmann::json::parse(text)), text);
}

// `depth` arrays, each the only element of the one around it, around an
// object with one key; built without copies.
template <class J>
J nested(size_t depth) {
  J value = J::object();
  value["k"] = J::array();
  for (size_t i = 0; i < depth; ++i) {
    J outer = J::array();
    outer.push_back(std::move(value));
    value = std::move(outer);
  }
  return value;
}

TEST(JsonWriter, DeepNestingIsWrittenWhole) {
  // Pretty: each level indents its line two blanks further, after the prefix.
  constexpr size_t kDepth = 2000;
  std::string expected;
  for (size_t i = 0; i < kDepth; ++i) expected += "[\n> " + std::string(2 * (i + 1), ' ');
  expected +=
      "{\n> " + std::string(2 * (kDepth + 1), ' ') + "\"k\": []\n> " + std::string(2 * kDepth, ' ') + "}";
  for (size_t i = kDepth; i-- > 0;) expected += "\n> " + std::string(2 * i, ' ') + "]";
  EXPECT_EQ(writeJson(nested<nlohmann::json>(kDepth), "> "), expected);

  // Compact: far deeper than any call stack would hold one level per frame.
  constexpr size_t kVeryDeep = 1000000;
  EXPECT_EQ(writeJsonCompact(nested<nlohmann::ordered_json>(kVeryDeep)),
            std::string(kVeryDeep, '[') + "{\"k\":[]}" + std::string(kVeryDeep, ']'));
}

}  // namespace
}  // namespace tavik::formats
