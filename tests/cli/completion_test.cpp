// The completion scripts, loaded into a real bash.
#include <gtest/gtest.h>

#include <sstream>

#include "support/tavik_runner.hpp"

namespace tavik::test {
namespace {

// Completes `line` (the cursor at its end) in bash with the generated script,
// in the folder `dir` (the current one when empty).
std::string complete(const std::string& line, const fs::path& dir = {}) {
  std::string script =
      "source <(\"$TAVIK\" completion bash) || exit 9\n"
      "read -ra COMP_WORDS <<<\"$LINE\"\n"
      "[[ \"$LINE\" == *' ' ]] && COMP_WORDS+=('')\n"
      "COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))\n"
      "_tavik\n"
      "printf '%s\\n' \"${COMPREPLY[*]}\"\n";
  auto r = runProgram("bash", {"-c", script}, {.dir = dir, .env = {{"TAVIK", TAVIK_BINARY}, {"LINE", line}}});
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
      {"tavik build --", "--help --json --mode --quiet --skip-typecheck --skip-version"},
      {"tavik init --fr", "--framework"},
      {"tavik init --framework ", "react vue svelte vanilla"},
      {"tavik init -f v", "vue vanilla"},
      {"tavik init -l ", "typescript javascript"},
      {"tavik deploy --mode p", "prod pre"},
      {"tavik deploy -",
       "--all --dry-run --file --force --help --json --mode --quiet --skip-typecheck -f -h -q"},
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

bool hasShell(const std::string& shell) {
  return runProgram("sh", {"-c", "command -v " + shell}).status == 0;
}

// Completes `line` in zsh with the generated script. The completion system's
// own functions are stood in for by ones that print what they were given:
// _describe its entries' names, compadd its words, _files "files" and its
// arguments.
std::string completeInZsh(const std::string& line, const fs::path& dir) {
  std::string script =
      "compdef() { : }\n"
      "_describe() { local e; for e in \"${(@P)${@[-1]}}\"; do print -r -- \"${e%%:*}\"; done }\n"
      "compadd() { [[ $1 == -- ]] && shift; print -rl -- \"$@\" }\n"
      "_files() { print -r -- \"files $*\" }\n"
      "source <(\"$TAVIK\" completion zsh) || exit 9\n"
      "words=(${=LINE})\n"
      "[[ \"$LINE\" == *' ' ]] && words+=('')\n"
      "CURRENT=${#words}\n"
      "_tavik\n";
  auto r =
      runProgram("zsh", {"-f", "-c", script}, {.dir = dir, .env = {{"TAVIK", TAVIK_BINARY}, {"LINE", line}}});
  EXPECT_EQ(r.err, "") << line;
  std::string out;
  for (char c : r.out) out += c == '\n' ? ' ' : c;
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Completes `line` in fish with the generated script: the candidates without
// their descriptions.
std::string completeInFish(const std::string& line, const fs::path& dir) {
  auto r =
      runProgram("fish", {"--no-config", "-c", "\"$TAVIK\" completion fish | source; complete -C \"$LINE\""},
                 {.dir = dir, .env = {{"TAVIK", TAVIK_BINARY}, {"LINE", line}}});
  EXPECT_EQ(r.err, "") << line;
  std::string out;
  std::istringstream lines(r.out);
  for (std::string candidate; std::getline(lines, candidate);) {
    candidate = candidate.substr(0, candidate.find('\t'));
    out += (out.empty() ? "" : " ") + candidate;
  }
  return out;
}

// Every shell offers the same things (fish in its own sorted order): commands after help, zip files (and
// folders) for verify and deploy --file, the values of the flags that have
// a fixed set and nothing else there, and no file names where no file is
// meant. The folder holds a package, another file and a sub-folder.
TEST(Completion, EveryShellCompletesTheSameValues) {
  TempDir dir;
  dir.write("app.zip", "");
  dir.write("notes.txt", "");
  fs::create_directories(dir.path / "dist");
  const std::string commands = "build completion config deploy dev doctor help init trust upgrade verify";
  struct Case {
    std::string line;
    std::string bash, zsh, fish;
  };
  const std::vector<Case> cases = {
      {"tavik help ", commands, commands, commands},
      {"tavik help d", "deploy dev doctor", commands, "deploy dev doctor"},
      {"tavik verify ", "dist app.zip", "files -g *.zip", "app.zip dist/"},
      {"tavik deploy --file ", "dist app.zip", "files -g *.zip", "app.zip dist/"},
      {"tavik init --framework ", "react vue svelte vanilla", "react vue svelte vanilla",
       "react svelte vanilla vue"},
      {"tavik init --language ", "typescript javascript", "typescript javascript", "javascript typescript"},
      {"tavik init -m ", "npm pnpm yarn bun", "npm pnpm yarn bun", "bun npm pnpm yarn"},
      {"tavik build --mode ", "prod pre", "prod pre", "pre prod"},
      {"tavik init --name ", "", "", ""},
      {"tavik dev ", "", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(complete(c.line, dir.path), c.bash) << "bash: " << c.line;
  if (!hasShell("zsh")) GTEST_SKIP() << "zsh is not installed";
  for (const auto& c : cases) EXPECT_EQ(completeInZsh(c.line, dir.path), c.zsh) << "zsh: " << c.line;
  if (!hasShell("fish")) GTEST_SKIP() << "fish is not installed";
  for (const auto& c : cases) EXPECT_EQ(completeInFish(c.line, dir.path), c.fish) << "fish: " << c.line;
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
