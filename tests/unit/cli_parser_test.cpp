// Flag forms of the command-line parser, checked on the settings they fill.
#include <gtest/gtest.h>

#include "cli/flags.hpp"
#include "cli/parser.hpp"

namespace tavik::cli {
namespace {

struct Parsed {
  Flags flags;
  Args positional;
  std::string command;
};

Parsed parse(const Args& args) {
  // parseFlags fills the shared flags() object. It is reset before parsing so earlier tests cannot
  // leak in, and reset again after copying so later code sees the defaults; the copy in `p` is
  // what the test checks.
  flags() = Flags{};
  auto sel = selectCommand(args);
  EXPECT_TRUE(sel.has_value()) << (sel ? "" : sel.error().text());
  if (!sel) return {};
  auto pos = parseFlags(sel->chain, sel->rest);
  EXPECT_TRUE(pos.has_value()) << (pos ? "" : pos.error().text());
  // When flag parsing failed, the positionals are left empty.
  Parsed p{flags(), pos ? *pos : Args{}, sel->chain.back()->name()};
  flags() = Flags{};
  return p;
}

TEST(Parser, QuietAnywhere) {
  // The quiet flag counts before or after the command, in short or long form, and with an explicit
  // =true.
  for (Args args : {Args{"-q", "dev"}, Args{"dev", "-q"}, Args{"dev", "--quiet"}, Args{"--quiet=true", "dev"}}) {
    auto p = parse(args);
    EXPECT_EQ(p.command, "dev");
    EXPECT_TRUE(p.flags.quiet) << args[0] << " " << args[1];
  }
  EXPECT_FALSE(parse({"dev", "--quiet=false"}).flags.quiet);
}

TEST(Parser, StringFlagForms) {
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
  // -f is the framework for init but force for deploy, dev and upgrade; -fq packs force and quiet
  // together.
  EXPECT_EQ(parse({"init", "-f", "react"}).flags.init.framework, "react");
  EXPECT_TRUE(parse({"deploy", "-f"}).flags.deploy.force);
  EXPECT_TRUE(parse({"dev", "-f"}).flags.dev.force);
  EXPECT_TRUE(parse({"upgrade", "-f"}).flags.upgrade.force);
  auto p = parse({"deploy", "-fq"});
  EXPECT_TRUE(p.flags.deploy.force);
  EXPECT_TRUE(p.flags.quiet);
}

TEST(Parser, DefaultsWhenAbsent) {
  auto p = parse({"build"});
  // Here build's mode defaults to "prod" when absent, and a --mode given to deploy leaves that
  // default as it is.
  EXPECT_EQ(p.flags.build.mode, "prod");
  EXPECT_FALSE(p.flags.build.skipVersion);
  EXPECT_EQ(parse({"deploy", "--mode", "pre"}).flags.deploy.mode, "pre");
  EXPECT_EQ(parse({"deploy", "--mode", "pre"}).flags.build.mode, "prod");
}

TEST(Parser, EditDistanceIgnoresCase) {
  // Two swapped letters cost two substitutions, and an empty word is as far from another as that
  // word's length.
  EXPECT_EQ(editDistance("buidl", "build"), 2u);
  EXPECT_EQ(editDistance("BUILD", "build"), 0u);
  EXPECT_EQ(editDistance("", "dev"), 3u);
}

}  // namespace
}  // namespace tavik::cli

namespace tavik::cli {
namespace {

TEST(Parser, RemembersWhichFlagsWereGiven) {
  // The same reset as in parse. `given` holds the long names of the flags the words set, so mode
  // is counted once and the absent skip-version not at all.
  flags() = Flags{};
  auto sel = selectCommand({"build", "--mode", "prod"});
  ASSERT_TRUE(sel);
  ASSERT_TRUE(parseFlags(sel->chain, sel->rest));
  EXPECT_EQ(flags().given.count("mode"), 1u);
  EXPECT_EQ(flags().given.count("skip-version"), 0u);
  flags() = Flags{};
}

}  // namespace
}  // namespace tavik::cli
