// Display names of frameworks and languages in their colours, and the
// completion of a bare domain with the hosting suffix.
#include <gtest/gtest.h>

#include <string>

#include "project/framework.hpp"
#include "prompt/checks.hpp"
#include "prompt/format.hpp"
#include "support/scoped_env.hpp"
#include "ui/styles.hpp"

namespace tavik::prompt {
namespace {

// The colour level is process-wide state, so the test sets it for each case and puts the saved
// level back at the end.
TEST(PromptFormat, NamesAreColouredOnlyWhenColourIsOn) {
  struct Case {
    ui::ColorLevel level;
    project::Framework framework;
    std::string frameworkLabel;
    project::Language language;
    std::string languageLabel;
  };
  // With kNone the labels are the capitalised display names, such as React rather than react; with
  // kPalette256 each label sits between a 256-colour foreground escape and the reset escape.
  const Case cases[] = {
      {ui::ColorLevel::kNone, project::Framework::kReact, "React", project::Language::kJavaScript,
       "JavaScript"},
      {ui::ColorLevel::kNone, project::Framework::kVanilla, "Vanilla", project::Language::kTypeScript,
       "TypeScript"},
      {ui::ColorLevel::kPalette256, project::Framework::kReact, "\x1b[38;5;39mReact\x1b[0m",
       project::Language::kJavaScript, "\x1b[38;5;214mJavaScript\x1b[0m"},
  };
  // Only EXPECT checks run inside the loop, so the restore below is always reached and later tests
  // keep the level they started with.
  const ui::ColorLevel before = ui::colorLevel();
  for (const auto& c : cases) {
    // The trace names both the label and the mode, so a failing case can be told apart from the
    // same framework in the other mode.
    SCOPED_TRACE(c.frameworkLabel + (c.level == ui::ColorLevel::kNone ? " without colour" : " in colour"));
    ui::setColorLevel(c.level);
    EXPECT_EQ(formatFramework(c.framework), c.frameworkLabel);
    EXPECT_EQ(formatLanguage(c.language), c.languageLabel);
  }
  ui::setColorLevel(before);
}

// completeDomain trims surrounding blanks, keeps any text that has a dot or a port, and keeps
// localhost in any case; everything else gets the suffix.
TEST(PromptFormat, BareDomainsGetTheHostingSuffix) {
  struct Case {
    std::optional<std::string> suffix;  // TAVIK_DEFAULT_DOMAIN_SUFFIX
    std::string typed;
    std::string domain;
  };
  // With the variable unset the suffix is .nimbase.example. Blank input trims to the empty string
  // and so becomes the bare suffix. localhostx is not localhost, so it gets the suffix.
  const Case cases[] = {
      {std::nullopt, "abc", "abc.nimbase.example"},
      {std::nullopt, "  abc\t", "abc.nimbase.example"},
      {std::nullopt, " a.b.c ", "a.b.c"},
      {std::nullopt, "   ", ".nimbase.example"},
      {".other.test", "abc", "abc.other.test"},
      // A host with a port, and localhost, are complete as they are.
      {std::nullopt, " localhost:57731 ", "localhost:57731"},
      {std::nullopt, "devbox:8443", "devbox:8443"},
      {std::nullopt, "localhost", "localhost"},
      {std::nullopt, "LocalHost", "LocalHost"},
      {std::nullopt, "localhostx", "localhostx.nimbase.example"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("[" + c.typed + "] with suffix " + c.suffix.value_or("(unset)"));
    // The guard is declared inside the loop, so each case has its own, with nullopt standing for
    // the variable unset, as the (unset) trace text shows.
    test::ScopedEnv suffix("TAVIK_DEFAULT_DOMAIN_SUFFIX", c.suffix);
    EXPECT_EQ(completeDomain(c.typed), c.domain);
  }
}

}  // namespace
}  // namespace tavik::prompt
