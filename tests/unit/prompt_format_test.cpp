// Display names of frameworks and languages in their colours, and the
// completion of a bare domain with the hosting suffix.
#include <gtest/gtest.h>

#include <string>

#include "prompt/checks.hpp"
#include "prompt/format.hpp"
#include "support/scoped_env.hpp"
#include "ui/styles.hpp"

namespace tavik::prompt {
namespace {

TEST(PromptFormat, NamesAreColouredOnlyWhenColourIsOn) {
  struct Case {
    ui::ColorLevel level;
    std::string value;
    std::string framework;  // FormatFramework(value)
    std::string language;   // FormatLanguage(value)
  };
  const Case cases[] = {
      {ui::ColorLevel::None, "javascript", "javascript", "JavaScript"},
      {ui::ColorLevel::None, "react", "React", "react"},
      {ui::ColorLevel::None, "ts", "ts", "ts"},
      {ui::ColorLevel::Palette256, "react", "\x1b[38;5;39mReact\x1b[0m", "react"},
      {ui::ColorLevel::Palette256, "javascript", "javascript", "\x1b[38;5;214mJavaScript\x1b[0m"},
      {ui::ColorLevel::Palette256, "ts", "ts", "ts"},
  };
  const ui::ColorLevel before = ui::colorLevel();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value + (c.level == ui::ColorLevel::None ? " without colour" : " in colour"));
    ui::setColorLevel(c.level);
    EXPECT_EQ(FormatFramework(c.value), c.framework);
    EXPECT_EQ(FormatLanguage(c.value), c.language);
  }
  ui::setColorLevel(before);
}

TEST(PromptFormat, BareDomainsGetTheHostingSuffix) {
  struct Case {
    std::optional<std::string> suffix;  // TAVIK_DEFAULT_DOMAIN_SUFFIX
    std::string typed;
    std::string domain;
  };
  const Case cases[] = {
      {std::nullopt, "abc", "abc.nimbase.example"},
      {std::nullopt, "  abc\t", "abc.nimbase.example"},
      {std::nullopt, " a.b.c ", "a.b.c"},
      {std::nullopt, "   ", ".nimbase.example"},
      {".other.test", "abc", "abc.other.test"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("[" + c.typed + "] with suffix " + c.suffix.value_or("(unset)"));
    test::ScopedEnv suffix("TAVIK_DEFAULT_DOMAIN_SUFFIX", c.suffix);
    EXPECT_EQ(CompleteDomain(c.typed), c.domain);
  }
}

}  // namespace
}  // namespace tavik::prompt
