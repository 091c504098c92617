// The production manifest derived from a project manifest: the cases that a
// real build does not reach easily (nulls, odd types, missing sections).

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "plugin/builder.hpp"
#include "project/manifest_file.hpp"
#include "support/tavik_runner.hpp"

namespace tavik::plugin {
namespace {

using json = nlohmann::json;

// One row: the project manifest, the pre flag, the targeted screens as {desktop, mobile} (the last
// case's {false, true} keeps only mobile), and the expected result.
struct Case {
  std::string name;
  json manifest;
  bool pre;
  project::Targets targets;
  json expected;  // the whole production manifest
};

TEST(ProdManifest, DerivedFromTheProjectManifest) {
  test::TempDir plugin;  // holds css/desktop.css only
  plugin.write("css/desktop.css", "a{}");
  // Every case expects this config section, whatever html or js the project named, as the x.html
  // in the second case shows; required_params comes from config, else from the top level, and is
  // left out when null at both.
  const json config = {{"html", "html/config.html"}, {"js", {"js/config.js"}}};
  // In the prod case desktop gets a css entry because css/desktop.css exists in the plugin folder,
  // while mobile gets js only; each screen's script list becomes one built file.
  const Case cases[] = {
      {"null in config falls back to the top level",
       {{"config", {{"required_params", nullptr}}}, {"required_params", {"k"}}},
       false,
       {false, false},
       {{"config", {{"html", "html/config.html"}, {"js", {"js/config.js"}}, {"required_params", {"k"}}}}}},
      {"config wins over the top level",
       {{"config", {{"required_params", {"inner"}}, {"html", "x.html"}}}, {"required_params", {"outer"}}},
       false,
       {false, false},
       {{"config",
         {{"html", "html/config.html"}, {"js", {"js/config.js"}}, {"required_params", {"inner"}}}}}},
      {"null everywhere: none",
       {{"required_params", nullptr}, {"config", "not an object"}},
       false,
       {false, false},
       {{"config", config}}},
      {"pre prefixes texts only",
       {{"name", {{"ja", "サンプル"}, {"en", 5}, {"zh", "样本"}}}},
       true,
       {false, false},
       {{"name", {{"ja", "[開発] サンプル"}, {"en", 5}, {"zh", "样本"}}}, {"config", config}}},
      {"pre with a name that is no object",
       {{"name", "plain"}},
       true,
       {false, false},
       {{"name", "plain"}, {"config", config}}},
      {"prod keeps the names; screens from the targets and the style sheets present",
       {{"name", {{"en", "Sample"}}},
        {"desktop", {{"js", {"a.js", "b.js"}}, {"css", {"c.css"}}}},
        {"mobile", {{"js", {"m.js"}}}},
        {"type", "APP"}},
       false,
       {true, true},
       {{"name", {{"en", "Sample"}}},
        {"desktop", {{"js", {"js/desktop.js"}}, {"css", {"css/desktop.css"}}}},
        {"mobile", {{"js", {"js/mobile.js"}}}},
        {"type", "APP"},
        {"config", config}}},
      {"screens removed when not targeted",
       {{"desktop", {{"js", {"a.js"}}}}, {"mobile", {{"js", {"m.js"}}}}},
       false,
       {false, true},
       {{"mobile", {{"js", {"js/mobile.js"}}}}, {"config", config}}},
  };
  // With pre set, only string values in an object name get the prefix; a number value or a plain
  // name string stays as it was.
  for (const auto& c : cases) {
    auto got = prodManifest(c.manifest, c.pre, c.targets, plugin.path);
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(*got, c.expected) << c.name << "\n" << got->dump();
  }
  // A top-level array is refused, and decodeManifest refuses truncated JSON and a bare JSON
  // string.
  EXPECT_FALSE(prodManifest(json::array(), false, {true, true}, plugin.path));
  EXPECT_FALSE(project::decodeManifest("{\"a\": 1"));
  EXPECT_FALSE(project::decodeManifest("\"text\""));
}

}  // namespace
}  // namespace tavik::plugin
