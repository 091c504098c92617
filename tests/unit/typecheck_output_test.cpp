// The errors a failed build names from a type checker's output: tsc and
// vue-tsc, svelte-check, and a checker whose output is not recognised.
#include <gtest/gtest.h>

#include "plugin/builder.hpp"

namespace tavik::plugin {
namespace {

// Error lines are picked from tsc, vue-tsc or svelte-check output with colour codes stripped. A
// svelte-check place line is joined with its message and made relative to the project.
// Unrecognised output falls back to its last lines.
TEST(TypecheckOutput, NamesTheFirstErrorsWithTheirPlaces) {
  const fs::path project = "/work/my plugin";
  struct Case {
    const char* name;
    std::string output;
    size_t limit;
    std::string expected;
  };
  // In the tsc case the \r\n ending is dropped, npm's banner and error lines are skipped, and the
  // limit of 5 is above the two errors found.
  const Case cases[] = {
      {"tsc through npm run, npm's own lines left out",
       "\n> sample@1.0.0 typecheck\n> tsc --noEmit\n\n"
       "src/main/main.tsx(2,7): error TS2322: Type 'string' is not assignable to type 'number'.\r\n"
       "src/config/App.tsx(10,3): error TS2304: Cannot find name 'nope'.\n"
       "npm error Lifecycle script `typecheck` failed with error:\nnpm error code 2\n",
       5,
       "src/main/main.tsx(2,7): error TS2322: Type 'string' is not assignable to type 'number'.\n"
       "src/config/App.tsx(10,3): error TS2304: Cannot find name 'nope'."},
      {"only as many as asked",
       "a.ts(1,1): error TS1: one\nb.ts(2,2): error TS2: two\nc.ts(3,3): error TS3: three\n", 2,
       "a.ts(1,1): error TS1: one\nb.ts(2,2): error TS2: two"},
      {"colours taken out",
       "\x1b[96msrc/main/main.ts\x1b[0m:\x1b[93m2\x1b[0m:\x1b[93m7\x1b[0m - \x1b[91merror\x1b[0m"
       "\x1b[90m TS2322: \x1b[0mType 'string' is not assignable to type 'number'.\n",
       5, "src/main/main.ts:2:7 - error TS2322: Type 'string' is not assignable to type 'number'."},
      {"svelte-check: the place on the line before, made relative",
       "====================================\nLoading svelte-check in workspace: /work/my plugin\n"
       "Getting Svelte diagnostics...\n\n"
       "/work/my plugin/src/main/App.svelte:2:7\n"
       "Error: Type 'string' is not assignable to type 'number'. (ts)\n"
       "const bad: number = 'x'\n\n"
       "====================================\nsvelte-check found 1 error and 0 warnings in 1 file\n",
       5, "src/main/App.svelte:2:7 Error: Type 'string' is not assignable to type 'number'. (ts)"},
      {"a path outside the project stays whole", "/elsewhere/x.svelte:1:1\nError: broken\n", 5,
       "/elsewhere/x.svelte:1:1 Error: broken"},
      {"unknown checker: its last lines", "first\n" + std::string(30, 'x') + "\nlast line\n\n", 5,
       "first\n" + std::string(30, 'x') + "\nlast line"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(firstTypeErrors(c.output, project, c.limit), c.expected) << c.name;
  }
}

TEST(TypecheckOutput, AnUnknownCheckerShowsAtMostItsLastTwentyLines) {
  std::string output;
  for (int i = 1; i <= 25; ++i) output += "line " + std::to_string(i) + "\n";
  std::string expected;
  // The first appended line gets no leading newline, so the lines are joined by newlines with none
  // before or after.
  for (int i = 6; i <= 25; ++i) expected += (i == 6 ? "" : "\n") + ("line " + std::to_string(i));
  EXPECT_EQ(firstTypeErrors(output, "/p", 5), expected);
}

}  // namespace
}  // namespace tavik::plugin
