// Flag forms of the command-line parser, checked on the settings they fill.
#include <gtest/gtest.h>

#include "app/flags.hpp"
#include "app/parser.hpp"

namespace tavik::app {
namespace {

struct Parsed {
  Flags flags;
  Args positional;
  std::string command;
};

// Selects the command chain from the words, then parses the rest against that chain's flags. A
// failure at either step is recorded as a test failure and yields an empty Parsed, so the test
// carries on and its own checks fail too. `command` is the name of the last command in the chain.
Parsed parse(const Args& args) {
  auto sel = selectCommand(args);
  EXPECT_TRUE(sel.has_value()) << (sel ? "" : sel.error().text());
  if (!sel) return {};
  auto parsed = parseFlags(sel->chain, sel->rest);
  EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error().text());
  if (!parsed) return {};
  return Parsed{parsed->flags, parsed->positional, sel->chain.back()->name()};
}

TEST(Parser, QuietAnywhere) {
  // The quiet flag counts before or after the command, in short or long form, and with an explicit
  // =true.
  for (Args args :
       {Args{"-q", "dev"}, Args{"dev", "-q"}, Args{"dev", "--quiet"}, Args{"--quiet=true", "dev"}}) {
    auto p = parse(args);
    EXPECT_EQ(p.command, "dev");
    EXPECT_TRUE(p.flags.quiet) << args[0] << " " << args[1];
  }
  EXPECT_FALSE(parse({"dev", "--quiet=false"}).flags.quiet);
}

TEST(Parser, StringFlagForms) {
  // Six spellings of one string flag, the last given before the command; none of them leaves a
  // positional behind.
  for (Args args : {Args{"init", "--name", "app"}, Args{"init", "--name=app"}, Args{"init", "-n", "app"},
                    Args{"init", "-napp"}, Args{"init", "-n=app"}, Args{"--name", "app", "init"}}) {
    auto p = parse(args);
    EXPECT_EQ(p.command, "init");
    EXPECT_EQ(p.flags.init.name, "app");
    EXPECT_TRUE(p.positional.empty());
  }
}

TEST(Parser, FlagsBetweenPositionalsAndDoubleDash) {
  auto p = parse({"init", "my-app", "--desktop", "-f", "vue", "--mobile=false"});
  EXPECT_EQ(p.positional, Args{"my-app"});
  EXPECT_TRUE(p.flags.init.desktop);
  EXPECT_FALSE(p.flags.init.mobile);
  EXPECT_EQ(p.flags.init.framework, "vue");

  // After "--" every word is positional, even one that starts with a dash.
  p = parse({"init", "--", "-weird-name"});
  EXPECT_EQ(p.positional, Args{"-weird-name"});

  // A value that looks like a flag is still the value of a string flag.
  p = parse({"deploy", "--file", "-x.zip"});
  EXPECT_EQ(p.flags.deploy.file, "-x.zip");
}

TEST(Parser, ShorthandMeansTheCommandsOwnFlag) {
  // The same -f is the framework for init but force for deploy, dev and upgrade.
  EXPECT_EQ(parse({"init", "-f", "react"}).flags.init.framework, "react");
  EXPECT_TRUE(parse({"deploy", "-f"}).flags.deploy.force);
  EXPECT_TRUE(parse({"dev", "-f"}).flags.dev.force);
  EXPECT_TRUE(parse({"upgrade", "-f"}).flags.upgrade.force);
  // -fq packs two shorthands: deploy's force and the quiet flag.
  auto p = parse({"deploy", "-fq"});
  EXPECT_TRUE(p.flags.deploy.force);
  EXPECT_TRUE(p.flags.quiet);
}

TEST(Parser, DefaultsWhenAbsent) {
  auto p = parse({"build"});
  // An absent --mode leaves build's mode empty, and a --mode given to deploy fills only deploy's.
  EXPECT_EQ(p.flags.build.mode, std::nullopt);
  EXPECT_FALSE(p.flags.build.skipVersion);
  EXPECT_EQ(parse({"deploy", "--mode", "pre"}).flags.deploy.mode, "pre");
  EXPECT_EQ(parse({"deploy", "--mode", "pre"}).flags.build.mode, std::nullopt);
  EXPECT_EQ(parse({"build", "--mode", "prod"}).flags.build.mode, "prod");
}

TEST(Parser, EditDistanceIgnoresCase) {
  // Two swapped letters cost two substitutions, not one step.
  EXPECT_EQ(editDistance("buidl", "build"), 2u);
  EXPECT_EQ(editDistance("BUILD", "build"), 0u);
  EXPECT_EQ(editDistance("", "dev"), 3u);
}

TEST(Parser, RemembersWhichFlagsWereGiven) {
  auto p = parse({"build", "--mode", "prod"});
  // wasGiven is asked by the flag's long name.
  EXPECT_TRUE(p.flags.wasGiven("mode"));
  EXPECT_FALSE(p.flags.wasGiven("skip-version"));
}

// Each run starts from the defaults: nothing of an earlier parse leaks in.
TEST(Parser, EveryRunStartsFresh) {
  // The first parse sets several values; the second must show none of them, including the record
  // of given flags.
  auto first = parse({"init", "--name", "one", "--desktop", "-q"});
  ASSERT_EQ(first.flags.init.name, "one");
  auto second = parse({"init"});
  EXPECT_EQ(second.flags.init.name, "");
  EXPECT_FALSE(second.flags.init.desktop);
  EXPECT_FALSE(second.flags.quiet);
  EXPECT_TRUE(second.flags.given.empty());
}

}  // namespace
}  // namespace tavik::app
