// The completion scripts, loaded into a real bash.
#include <gtest/gtest.h>

#include "support/tavik_runner.hpp"

namespace tavik::test {
namespace {

// Completes `line` (the cursor at its end) in bash with the generated script.
std::string complete(const std::string& line) {
  std::string script =
      "source <(\"$TAVIK\" completion bash) || exit 9\n"
      "read -ra COMP_WORDS <<<\"$LINE\"\n"
      "[[ \"$LINE\" == *' ' ]] && COMP_WORDS+=('')\n"
      "COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))\n"
      "_tavik\n"
      "printf '%s\\n' \"${COMPREPLY[*]}\"\n";
  auto r = runProgram("bash", {"-c", script}, {.env = {{"TAVIK", TAVIK_BINARY}, {"LINE", line}}});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string out = r.out;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(Completion, BashCompletesCommandsFlagsAndValues) {
  struct Case {
    std::string line;
    std::string expected;
  };
  const Case cases[] = {
      {"tavik ", "build completion config deploy dev doctor help init trust upgrade verify"},
      {"tavik d", "deploy dev doctor"},
      {"tavik bu", "build"},
      {"tavik -q de", "deploy dev"},
      {"tavik build --", "--help --json --mode --quiet --skip-version"},
      {"tavik init --fr", "--framework"},
      {"tavik init --framework ", "react vue svelte vanilla"},
      {"tavik init -f v", "vue vanilla"},
      {"tavik init -l ", "typescript javascript"},
      {"tavik deploy --mode p", "prod pre"},
      {"tavik deploy -", "--all --file --force --help --json --mode --quiet -f -h -q"},
      {"tavik dev --", "--force --help --hmr --no-browser --quiet --skip-deploy"},
      {"tavik dev --h", "--help --hmr"},
      {"tavik v", "verify"},
      {"tavik verify -", "--help --json --quiet -h -q"},
      {"tavik init --name app --desk", "--desktop"},
      {"tavik completion ", "bash fish zsh"},
      {"tavik -", "--help --quiet --version -h -q -v"},
  };
  for (const auto& c : cases) EXPECT_EQ(complete(c.line), c.expected) << c.line;
}

TEST(Completion, ScriptsForEveryShell) {
  for (const char* shell : {"bash", "zsh", "fish"}) {
    auto r = runTavik({"completion", shell});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("deploy"), std::string::npos) << shell;
    EXPECT_NE(r.out.find("package-manager"), std::string::npos) << shell;
  }
  auto r = runProgram("bash", {"-n", "-c", runTavik({"completion", "bash"}).out});
  EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
}  // namespace tavik::test
