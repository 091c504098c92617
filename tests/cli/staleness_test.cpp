// The staleness warning before commands, on small fixture projects.
#include <gtest/gtest.h>

#include <optional>

#include "support/init_fixture.hpp"
#include "support/pty_session.hpp"
#include "support/tavik_runner.hpp"

namespace tavik::test {
namespace {

const char* const kWarning =
    "⚠ プロジェクトの設定が古くなっています。 tavik upgrade を実行してください。\n\n";
const char* const kCurrentVite =
    "// generated\nconst patchBrowserFalse = true;\nserver.middlewares.use(denyProtectedFiles)\n"
    "const hmrMode = process.env.TAVIK_HMR === '1'\nconst user = await loadUserViteConfig(env)\n";
// What the release before hot module replacement generated.
const char* const kViteWithoutHmr =
    "// generated\nconst patchBrowserFalse = true;\nserver.middlewares.use(denyProtectedFiles)\n";
// What earlier releases generated: current for Vite 8, but a dev server that
// serves every file of the project (signing keys included) to any page.
const char* const kUnguardedVite =
    "// generated\nconst patchBrowserFalse = true;\nexport default { server: { cors: true, headers: { "
    "'Access-Control-Allow-Origin': '*' } } }\n";
const char* const kCurrentPackage =
    "{\n  \"devDependencies\": {\n    \"vite\": \"^8.0.0\",\n    \"@vitejs/plugin-react\": \"^6.0.0\"\n  "
    "}\n}";

struct Project {
  bool config = true;
  std::optional<std::string> vite;
  std::optional<std::string> package;
};

void lay(const TempDir& dir, const Project& p) {
  if (p.config) dir.write(".tavik/config.json", "{}");
  if (p.vite) dir.write(".tavik/vite.config.ts", *p.vite);
  if (p.package) dir.write("package.json", *p.package);
}

TEST(Staleness, WarnsOnlyForStaleProjects) {
  struct Case {
    std::string name;
    Project project;
    bool warns;
  };
  std::string pkg7 = "{\n  \"devDependencies\": {\n    \"vite\": \"^7.1.0\"\n  }\n}";
  const Case cases[] = {
      {"not a project", {false, "rollupOptions", pkg7}, false},
      {"current", {true, kCurrentVite, kCurrentPackage}, false},
      {"esbuild in a comment",
       {true, std::string(kCurrentVite) + "// esbuild was here\n", kCurrentPackage},
       true},
      {"handleHotUpdate", {true, std::string(kCurrentVite) + "handleHotUpdate", kCurrentPackage}, true},
      {"rollupOptions", {true, std::string(kCurrentVite) + "rollupOptions", kCurrentPackage}, true},
      {"no current marker", {true, "export default {}", kCurrentPackage}, true},
      {"dev server without the file guard", {true, kUnguardedVite, kCurrentPackage}, true},
      {"dev server without hot module replacement", {true, kViteWithoutHmr, kCurrentPackage}, true},
      {"old vite, no config file", {true, std::nullopt, pkg7}, true},
      {"old vite without space", {true, std::nullopt, "{\"vite\":\"^7.1.0\"}"}, false},
      {"old vite with two spaces", {true, std::nullopt, "{\"vite\":  \"^7.1.0\"}"}, false},
      {"prerelease is stale", {true, kCurrentVite, "{\"vite\": \"^8.0.0-beta.1\"}"}, true},
      {"one matching declaration is enough",
       {true, kCurrentVite, "{\"a\": {\"vite\": \"^7.0.0\"}, \"b\": {\"vite\": \"^8.0.0\"}}"},
       false},
      {"old svelte plugin", {true, kCurrentVite, "{\"@sveltejs/vite-plugin-svelte\": \"^6.0.0\"}"}, true},
      {"no vite packages", {true, kCurrentVite, "{\"react\": \"^18.0.0\"}"}, false},
      {"no package.json, current config", {true, kCurrentVite, std::nullopt}, false},
      {"no package.json, stale config", {true, "esbuild", std::nullopt}, true},
      {"neither file", {true, std::nullopt, std::nullopt}, false},
      {"both stale: one warning", {true, "esbuild", pkg7}, true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    lay(dir, c.project);
    auto r = runTavik({"completion", "bash"}, {.dir = dir.path});
    EXPECT_EQ(r.status, 0) << c.name;
    // The script's reader gets the script alone: the warning is on stderr.
    bool warned = r.err.rfind(kWarning, 0) == 0;
    EXPECT_EQ(warned, c.warns) << c.name;
    EXPECT_EQ(r.out.find(kWarning), std::string::npos) << c.name;
    // Never twice.
    EXPECT_EQ(r.err.find(kWarning, 1), std::string::npos) << c.name;
  }
}

// What init writes today is current in every combination, ESLint packages
// and lint script included.
TEST(Staleness, FreshProjectsAreCurrent) {
  InitFixture fx;
  for (const char* framework : {"react", "vue", "svelte", "vanilla"}) {
    for (const char* language : {"typescript", "javascript"}) {
      const std::string name = std::string(framework) + "-" + language;
      SCOPED_TRACE(name);
      auto made =
          fx.init({name,   "--create-dir", "--desktop", "--package-manager", "npm",    "--name-ja",
                   "j",    "--name-en",    "e",         "--description-ja",  "d",      "--description-en",
                   "e",    "--framework",  framework,   "--language",        language, "--domain",
                   "acme", "--username",   "u",         "--password",        "p"});
      ASSERT_EQ(made.status, 0) << made.out << made.err;
      auto r = runTavik({"completion", "bash"}, {.dir = fx.project.path / name});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err.find("プロジェクトの設定が古くなっています。"), std::string::npos) << r.err;
    }
  }
}

TEST(Staleness, WhichCommandsCheck) {
  TempDir dir;
  lay(dir, {true, "esbuild", std::nullopt});
  struct Case {
    std::vector<std::string> args;
    bool warns;
  };
  const Case cases[] = {
      {{"build"}, true},
      {{"deploy"}, true},
      {{"dev", "-q"}, true},
      {{"-q", "config"}, true},
      {{"completion", "zsh"}, true},
      {{"doctor"}, false},
      {{"upgrade"}, false},
      {{"init", "--help"}, false},
      {{"help"}, false},
      {{"help", "build"}, false},
      {{"--version"}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    auto r = runTavik(c.args, {.dir = dir.path});
    // A completion script goes to a shell: its warning goes to stderr.
    const bool script = !c.args.empty() && c.args.front() == "completion";
    const std::string& shown = script ? r.err : r.out;
    bool warned = shown.find("プロジェクトの設定が古くなっています。") != std::string::npos;
    EXPECT_EQ(warned, c.warns) << (c.args.empty() ? "(none)" : c.args.back());
    if (c.warns) {
      EXPECT_EQ(shown.rfind(kWarning, 0), 0u);
    }
  }
}

// In a stale project, bash sources the completion script without running
// anything else: the warning reaches the user on stderr, never the shell.
TEST(Staleness, CompletionScriptIsSourcedCleanlyInAStaleProject) {
  TempDir dir;
  lay(dir, {true, "esbuild", std::nullopt});
  auto r = runProgram("bash",
                      {"-c", std::string("source <('") + TAVIK_BINARY +
                                 "' completion bash 2>warning.txt) && complete -p tavik"},
                      {.dir = dir.path});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("complete "), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "") << "bash ran something that is no script";
  EXPECT_NE(dir.read("warning.txt").find("プロジェクトの設定が古くなっています。"), std::string::npos);
}

TEST(Staleness, WarningIsColouredOnlyOnATerminal) {
  TempDir dir;
  lay(dir, {true, "esbuild", std::nullopt});
  {
    PtySession s(TAVIK_BINARY, {"completion", "bash"}, {.dir = dir.path.string(), .unsetEnv = {"NO_COLOR"}});
    EXPECT_TRUE(s.expect("tavik upgrade"));
    s.wait();
    EXPECT_NE(s.output().find("\x1b[38;5;214m⚠\x1b[0m プロジェクトの設定が古くなっています。"),
              std::string::npos)
        << s.output();
  }
  {
    PtySession s(TAVIK_BINARY, {"completion", "bash"},
                 {.dir = dir.path.string(), .env = {{"NO_COLOR", "1"}}});
    EXPECT_TRUE(s.expect("tavik upgrade"));
    s.wait();
    EXPECT_EQ(s.output().find('\x1b'), std::string::npos);
  }
}

}  // namespace
}  // namespace tavik::test
