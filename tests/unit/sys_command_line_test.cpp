// Windows command lines, checked against strings written out by hand from
// the C runtime's and cmd.exe's rules (the end-to-end check of the same
// quoting runs under wine: tests/windows/process_test.cpp).

#include "sys/process/command_line.hpp"

#include <gtest/gtest.h>

namespace tavik::sys {
namespace {

TEST(CommandLine, ProgramArgumentsAreQuotedOnlyWhenTheyMustBe) {
  struct Case {
    std::string arg;
    std::string quoted;
  };
  // Quotes are added only for an empty argument or one holding a space or tab. Inside quotes each
  // " is preceded by a backslash. Backslashes are doubled only when a quote follows them,
  // including the added closing quote. Non-ASCII text is quoted only because of its space.
  const Case cases[] = {
      {"plain", "plain"},
      {"", R"("")"},
      {"two words", R"("two words")"},
      {"tab\there", "\"tab\there\""},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(C:\dir\)", R"(C:\dir\)"},           // no quotes: the backslashes stay single
      {R"(C:\my dir\)", R"("C:\my dir\\")"},  // before the closing quote: doubled
      {R"(a\"b)", R"("a\\\"b")"},             // backslash then quote
      {R"(a\\b)", R"(a\\b)"},                 // backslashes not before a quote: as they are
      {"&|<>^%!", "&|<>^%!"},                 // the C runtime does not care
      {"テスト プロジェクト", "\"テスト プロジェクト\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quoteProgramArgument(c.arg), c.quoted) << c.arg;
}

TEST(CommandLine, ProgramCommandLineQuotesTheProgramToo) {
  // The program path is quoted by the same rule as the arguments, here because of the space in
  // Program Files.
  EXPECT_EQ(programCommandLine(R"(C:\Program Files\nodejs\node.exe)", {"-e", "x y"}),
            R"("C:\Program Files\nodejs\node.exe" -e "x y")");
}

TEST(CommandLine, CmdArgumentsKeepEveryMetacharacterInsideQuotes) {
  struct Case {
    std::string arg;
    std::string quoted;
  };
  // Plain words, paths and non-ASCII text without a space stay bare. Any of & | < > ^ ( ) ! or a
  // space puts the whole argument in quotes. Inside quotes a " is doubled, and a backslash is
  // doubled before a quote, including the closing one. Each percent sign gets %cd:~,% after it, so
  // two percent signs never enclose a bare name.
  const Case cases[] = {
      {"install", "install"},
      {"--save-dev", "--save-dev"},
      {R"(C:\Users\x\app)", R"(C:\Users\x\app)"},
      {"", R"("")"},
      {"a&b", R"("a&b")"},
      {"a|b", R"("a|b")"},
      {"a>b<c", R"("a>b<c")"},
      {"a^b", R"("a^b")"},
      {"(x)", "\"(x)\""},
      {"a b", R"("a b")"},
      {"100%", R"("100%%cd:~,%")"},
      {"%PATH%", R"("%%cd:~,%PATH%%cd:~,%")"},
      {"!x!", R"("!x!")"},
      {R"(say "hi" & calc)", R"("say ""hi"" & calc")"},
      {R"(a\"b)", R"("a\\""b")"},
      {R"(dir\)", R"("dir\\")"},
      {"テスト", "テスト"},
      {"テスト プロジェクト", "\"テスト プロジェクト\""},
  };
  for (const auto& c : cases) {
    auto quoted = quoteCmdArgument(c.arg);
    ASSERT_TRUE(quoted) << c.arg;
    EXPECT_EQ(*quoted, c.quoted) << c.arg;
  }
}

TEST(CommandLine, LineBreaksAreRefusedForCmd) {
  // The third argument is built with an explicit length so that its NUL is kept. One unquotable
  // argument makes the whole batch command line fail.
  for (const std::string& arg : {std::string("a\nb"), std::string("a\rb"), std::string("a\0b", 3)}) {
    EXPECT_FALSE(quoteCmdArgument(arg)) << arg;
    EXPECT_FALSE(batchCommandLine("cmd.exe", R"(C:\n\npm.cmd)", {"ok", arg}));
  }
}

TEST(CommandLine, BatchFilesRunThroughCmdWithOuterQuotes) {
  // The empty last argument checks that "" is still passed alongside the quoted my app&x.
  auto line = batchCommandLine(R"(C:\windows\system32\cmd.exe)", R"(C:\Program Files\nodejs\npm.cmd)",
                               {"install", "my app&x", ""});
  ASSERT_TRUE(line);
  // cmd gets the switches /d /e:ON /v:OFF /s /c, then the batch path and arguments wrapped in one
  // more pair of quotes; that is why the line ends in """, the empty argument followed by the
  // outer quote.
  EXPECT_EQ(
      *line,
      R"(C:\windows\system32\cmd.exe /d /e:ON /v:OFF /s /c ""C:\Program Files\nodejs\npm.cmd" install "my app&x" """)");
  // A quote inside the batch path cannot be written on this line, so the call fails.
  EXPECT_FALSE(batchCommandLine("cmd.exe", R"(C:\a"b\npm.cmd)", {}));
}

TEST(CommandLine, CmdItselfGetsQuotedArguments) {
  // The cmd path stays bare, and each argument is quoted by the cmd rules: the empty title becomes
  // "", and the URL is quoted because of & and gets %cd:~,% after its percent sign.
  auto line = cmdCommandLine("cmd.exe", {"/c", "start", "", "https://h.example/a?b=1&c=%41"});
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, R"(cmd.exe /c start "" "https://h.example/a?b=1&c=%%cd:~,%41")");
}

TEST(CommandLine, BatchFilesByExtension) {
  // The .cmd and .bat extensions are matched regardless of case; .exe and a name with no extension
  // are not batch files.
  EXPECT_TRUE(isBatchFile(R"(C:\n\npm.cmd)"));
  EXPECT_TRUE(isBatchFile(R"(C:\n\RUN.BAT)"));
  EXPECT_FALSE(isBatchFile(R"(C:\n\node.exe)"));
  EXPECT_FALSE(isBatchFile("cmd"));
}

}  // namespace
}  // namespace tavik::sys
