// Switching the framework of a project made by `tavik init`, at a real
// pseudo-terminal: the package manager's calls in order (stand-in package
// managers that record them, and once the real npm followed by a real Vite
// build), the regenerated configurations, and what is left alone.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "generator/eslint.hpp"
#include "generator/starters.hpp"
#include "generator/vite_config.hpp"
#include "project/lock.hpp"
#include "support/config_fixture.hpp"
#include "support/generated_project.hpp"
#include "support/init_fixture.hpp"
#include "support/project_values.hpp"
#include "sys/process/process.hpp"

namespace tavik::test {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

std::string downs(int n) {
  std::string keys;
  for (int i = 0; i < n; ++i) keys += PtySession::kDown;
  return keys + PtySession::kEnter;
}

// Every file of the project but node_modules, with its content.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& rel : treeOf(dir)) {
    if (fs::is_regular_file(dir / rel)) files[rel] = readText(dir / rel);
  }
  return files;
}

// `tavik init` of a current-folder project through the flags.
void initProject(const std::string& framework, const std::string& language, const std::string& packageManager,
                 const RunOptions& options) {
  auto r = runTavik({"init",
                     "sample",
                     "--no-create-dir",
                     "--desktop",
                     "--package-manager",
                     packageManager,
                     "--name-ja",
                     "サンプル",
                     "--name-en",
                     "Sample",
                     "--description-ja",
                     "説明",
                     "--description-en",
                     "About",
                     "--framework",
                     framework,
                     "--language",
                     language,
                     "--domain",
                     "acme",
                     "--username",
                     "u",
                     "--password",
                     "p"},
                    options);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
}

// Picks the framework and language (positions in the questions) and confirms.
void answerSwitch(ConfigSession& s, int framework, int language, const std::string& confirm = "\r") {
  s.menu(kFramework);
  s.waitFor("フレームワークの切り替え");
  s.answer("フレームワーク", downs(framework));
  s.answer("言語", downs(language));
  s.answer("に切り替えますか? (パッケージの再インストールが必要です)", confirm);
}

const char* const kReactTsPackages =
    "react react-dom @vitejs/plugin-react eslint-plugin-react-hooks eslint-plugin-react-refresh @types/react "
    "@types/react-dom";

TEST(ConfigFramework, PackageManagerCallsAndRegeneratedFiles) {
  struct Case {
    const char* name;
    std::string from, fromLanguage, packageManager;
    int framework, language;  // positions: React, Vue, Svelte, Vanilla; TypeScript, JavaScript
    std::string to, toLanguage, shownCurrent, shownNew;
    std::vector<std::string> calls;
    std::string main, config;
  } cases[] = {
      {"react ts to vue ts on pnpm",
       "react",
       "typescript",
       "pnpm",
       1,
       0,
       "vue",
       "typescript",
       "React + TypeScript",
       "Vue",
       {"pnpm add vue@^3.5.0",
        "pnpm add -D @vitejs/plugin-vue@^6.0.0 eslint-plugin-vue@^10.8.0 vue-eslint-parser@^10.4.2 "
        "vue-tsc@^2.0.0",
        std::string("pnpm remove ") + kReactTsPackages},
       "/src/main/main.ts",
       "/src/config/main.ts"},
      {"react ts to vanilla js on npm: only the removal",
       "react",
       "typescript",
       "npm",
       3,
       1,
       "vanilla",
       "javascript",
       "React + TypeScript",
       "Vanilla",
       {std::string("npm uninstall ") + kReactTsPackages},
       "/src/main/main.js",
       "/src/config/main.js"},
      {"svelte js to vue js on yarn: Vue entries end in .ts",
       "svelte",
       "javascript",
       "yarn",
       1,
       1,
       "vue",
       "javascript",
       "Svelte + JavaScript",
       "Vue",
       {"yarn add vue@^3.5.0",
        "yarn add -D @vitejs/plugin-vue@^6.0.0 eslint-plugin-vue@^10.8.0 vue-eslint-parser@^10.4.2",
        "yarn remove svelte @sveltejs/vite-plugin-svelte eslint-plugin-svelte svelte-eslint-parser"},
       "/src/main/main.ts",
       "/src/config/main.ts"},
      {"vue ts to svelte ts on pnpm",
       "vue",
       "typescript",
       "pnpm",
       2,
       0,
       "svelte",
       "typescript",
       "Vue + TypeScript",
       "Svelte",
       {"pnpm add svelte@^5.0.0",
        "pnpm add -D @sveltejs/vite-plugin-svelte@^7.0.0 eslint-plugin-svelte@^3.15.0 "
        "svelte-eslint-parser@^1.0.0 "
        "svelte-check@^4.0.0",
        "pnpm remove vue @vitejs/plugin-vue eslint-plugin-vue vue-eslint-parser vue-tsc"},
       "/src/main/main.ts",
       "/src/config/main.ts"},
      {"vanilla ts to react js on bun: nothing to remove",
       "vanilla",
       "typescript",
       "bun",
       0,
       1,
       "react",
       "javascript",
       "Vanilla + TypeScript",
       "React",
       {"bun add react@^18.3.0 react-dom@^18.3.0",
        "bun add -D @vitejs/plugin-react@^6.0.0 eslint-plugin-react-hooks@^7.1.0 "
        "eslint-plugin-react-refresh@^0.5.1"},
       "/src/main/main.jsx",
       "/src/config/main.jsx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InitFixture fx;
    initProject(c.from, c.fromLanguage, c.packageManager, fx.options());
    ASSERT_FALSE(HasFatalFailure());
    const fs::path dir = fx.project.path;
    fx.project.write("eslint.config.js", "// edited by the user\n");
    auto before = snapshot(dir);
    fs::remove(fx.tools.path / "calls.log");

    ConfigSession s(fx.ptyOptions());
    answerSwitch(s, c.framework, c.language);
    s.waitFor("ソースファイルは手動で更新してください", 60s);
    EXPECT_EQ(s.exit(), 0);

    std::string expectedCalls;
    for (const auto& call : c.calls) expectedCalls += call + " in " + dir.string() + "\n";
    EXPECT_EQ(fx.installerCalls(), expectedCalls);
    const std::string out = stripAnsi(s.pty().output());
    EXPECT_NE(out.find("現在の構成: " + c.shownCurrent), std::string::npos) << out;
    EXPECT_NE(out.find("  Vite設定を再生成中... ✓"), std::string::npos) << out;
    EXPECT_NE(out.find("  ESLint設定を再生成中... ✓"), std::string::npos) << out;
    EXPECT_NE(out.find("✓ フレームワークを " + c.shownNew + " に切り替えました"), std::string::npos) << out;

    auto after = snapshot(dir);
    EXPECT_EQ(after[".tavik/vite.config.ts"],
              generator::renderViteConfig(test::framework(c.to), test::language(c.toLanguage)).value());
    EXPECT_EQ(after["eslint.config.js"],
              generator::eslintConfigText(test::framework(c.to), test::language(c.toLanguage)).value());
    const json entry = json::parse(after[".tavik/config.json"])["dev"]["entry"];
    EXPECT_EQ(entry, json({{"main", c.main}, {"config", c.config}}));
    // Sources, tsconfig, manifest and loader metadata stay as they were.
    for (auto* changed : {".tavik/vite.config.ts", "eslint.config.js", ".tavik/config.json"}) {
      before.erase(changed);
      after.erase(changed);
    }
    EXPECT_EQ(after, before);
  }
}

TEST(ConfigFramework, DeclinedSwitchChangesNothing) {
  InitFixture fx;
  initProject("react", "typescript", "pnpm", fx.options());
  ASSERT_FALSE(HasFatalFailure());
  const auto before = snapshot(fx.project.path);
  fs::remove(fx.tools.path / "calls.log");
  ConfigSession s(fx.ptyOptions());
  answerSwitch(s, 1, 0, "n");
  s.waitFor("キャンセルしました");
  EXPECT_EQ(s.exit(), 0);
  EXPECT_EQ(fx.installerCalls(), "");
  EXPECT_EQ(snapshot(fx.project.path), before);
}

// A package manager that fails the calls starting with $FAIL_ON, its output
// on standard error.
TEST(ConfigFramework, FailingPackageManager) {
  struct Case {
    const char* name;
    std::string failOn;
    int status;
    std::string error;  // empty: the switch completes
  } cases[] = {
      {"removal fails: ignored", "remove", 0, ""},
      {"runtime packages fail", "add vue", 1, "Error: 依存パッケージインストールエラー: exit status 1"},
      {"development packages fail", "add -D", 1, "Error: 開発パッケージインストールエラー: exit status 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InitFixture fx;
    initProject("react", "typescript", "pnpm", fx.options());
    ASSERT_FALSE(HasFatalFailure());
    auto failing = fx.tools.write("failing/pnpm",
                                  "#!/bin/sh\necho \"$*\" >> \"$PNPM_CALLS\"\n"
                                  "case \"$*\" in \"$FAIL_ON\"*) echo \"pnpm failed: $*\" >&2; "
                                  "exit 1;; esac\n");
    ::chmod(failing.c_str(), 0755);
    const auto before = snapshot(fx.project.path);
    PtyOptions o = fx.ptyOptions();
    o.env["PATH"] = (fx.tools.path / "failing").string() + ":" + o.env["PATH"];
    o.env["FAIL_ON"] = c.failOn;
    o.env["PNPM_CALLS"] = (fx.tools.path / "pnpm-calls.log").string();
    ConfigSession s(o);
    answerSwitch(s, 1, 0);
    if (c.error.empty()) {
      s.waitFor("ソースファイルは手動で更新してください", 60s);
      EXPECT_EQ(s.exit(), 0);
      EXPECT_NE(s.pty().plainOutput().find("pnpm failed: remove"), std::string::npos)
          << "its output is shown";
      EXPECT_NE(snapshot(fx.project.path), before);
      continue;
    }
    s.waitFor(c.error, 60s);
    EXPECT_EQ(s.finish(), c.status);
    EXPECT_NE(s.pty().plainOutput().find("pnpm failed: " + c.failOn), std::string::npos);
    // The old framework's packages were never removed: node_modules still
    // builds it, whatever the rollback manages.
    EXPECT_EQ(fx.tools.read("pnpm-calls.log").find("remove"), std::string::npos)
        << fx.tools.read("pnpm-calls.log");
    // Nothing regenerated, the entries not saved.
    EXPECT_EQ(snapshot(fx.project.path), before);
  }
}

// A React/TypeScript project made by init with the real npm, which the
// `npm` in `shim`'s bin/ runs after logging each call to `shim`'s npm.log;
// `options` are those of that init (the shared npm cache included).
void initWithRealNpm(InitFixture& fx, const TempDir& shim, RunOptions& options) {
  auto realNpm = sys::lookPath("npm");
  ASSERT_TRUE(realNpm) << "npm is needed";
  auto npm = shim.write("bin/npm", "#!/bin/sh\necho \"npm $*\" >> \"" + (shim.path / "npm.log").string() +
                                       "\"\nexec " + *realNpm + " \"$@\"\n");
  ::chmod(npm.c_str(), 0755);
  options = runOptions(fx.project.path, fx.env(false));
  // npm run by the test itself reads the same (empty) user settings as the
  // npm that tavik runs.
  options.env["HOME"] = (shim.path / "home").string();
  if (const char* cache = std::getenv("npm_config_cache")) options.env["npm_config_cache"] = cache;
  initProject("react", "typescript", "npm", options);
}

// The real npm in a real generated React/TypeScript project, then the real
// Vite build once the sources are the Vue starters.
TEST(ConfigFramework, RealNpmSwitchThenViteBuild) {
  InitFixture fx;
  TempDir shim;
  RunOptions options;
  initWithRealNpm(fx, shim, options);
  ASSERT_FALSE(HasFatalFailure());
  const fs::path dir = fx.project.path;
  ASSERT_TRUE(fs::exists(dir / "node_modules/react")) << "init installed the packages";

  PtyOptions o = fx.ptyOptions();
  for (const auto& [k, v] : options.env) o.env[k] = v;
  o.env["PATH"] = (shim.path / "bin").string() + ":" + std::getenv("PATH");
  ConfigSession s(o);
  answerSwitch(s, 1, 0);
  s.waitFor("ソースファイルは手動で更新してください", 600s);
  EXPECT_EQ(s.exit(), 0);
  EXPECT_EQ(shim.read("npm.log"),
            std::string("npm install vue@^3.5.0\nnpm install -D @vitejs/plugin-vue@^6.0.0 "
                        "eslint-plugin-vue@^10.8.0 vue-eslint-parser@^10.4.2 "
                        "vue-tsc@^2.0.0\nnpm uninstall ") +
                kReactTsPackages + "\n");

  const json pkg = json::parse(fx.project.read("package.json"));
  for (const char* gone : {"react", "react-dom", "@vitejs/plugin-react", "eslint-plugin-react-hooks",
                           "eslint-plugin-react-refresh", "@types/react", "@types/react-dom"}) {
    EXPECT_FALSE(pkg["dependencies"].contains(gone) || pkg["devDependencies"].contains(gone)) << gone;
  }
  EXPECT_TRUE(pkg["dependencies"].contains("vue")) << pkg.dump(2);
  // The Vite packages are declared with the ranges a new Vue project gets,
  // so nothing is stale.
  EXPECT_EQ(pkg["devDependencies"]["@vitejs/plugin-vue"], "^6.0.0") << pkg.dump(2);
  EXPECT_EQ(pkg["devDependencies"]["vite"], "^8.0.0") << pkg.dump(2);
  auto stale = runTavik({"completion", "bash"}, options);
  EXPECT_EQ(stale.err.find("プロジェクトの設定が古くなっています"), std::string::npos) << stale.err;
  for (const char* added : {"@vitejs/plugin-vue", "eslint-plugin-vue", "vue-eslint-parser", "vue-tsc",
                            "typescript", "vite", "eslint", "typescript-eslint"}) {
    EXPECT_TRUE(pkg["devDependencies"].contains(added)) << added << "\n" << pkg.dump(2);
  }

  fs::remove_all(dir / "src");
  ASSERT_TRUE(generator::writeMainStarter(dir, test::framework("vue"), test::language("typescript")));
  ASSERT_TRUE(generator::writeConfigStarter(dir, test::framework("vue"), test::language("typescript")));
  for (const char* entry : {"main", "config"}) {
    SCOPED_TRACE(entry);
    RunOptions build = options;
    build.env["VITE_BUILD_ENTRY"] = entry;
    auto r =
        runProgram("npx", {"vite", "build", "--config", (dir / ".tavik/vite.config.ts").string()}, build);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(fs::exists(dir / "dist" / (std::string(entry) + ".js"))) << r.out;
  }
}

// The switch holds the project lock from the confirmation on: another
// command that writes the project meanwhile says it is busy.
TEST(ConfigFramework, HoldsTheProjectLockWhileItSwitches) {
  InitFixture fx;
  initProject("react", "typescript", "pnpm", fx.options());
  ASSERT_FALSE(HasFatalFailure());
  const fs::path release = fx.tools.path / "release";
  auto blocking = fx.tools.write(
      "blocking/pnpm", "#!/bin/sh\necho \"pnpm $*\" >> \"" + (fx.tools.path / "calls.log").string() +
                           "\"\nwhile [ ! -e \"" + release.string() + "\" ]; do sleep 0.1; done\n");
  ::chmod(blocking.c_str(), 0755);
  fs::remove(fx.tools.path / "calls.log");
  PtyOptions o = fx.ptyOptions();
  o.env["PATH"] = (fx.tools.path / "blocking").string() + ":" + o.env["PATH"];
  ConfigSession s(o);
  answerSwitch(s, 1, 0);
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  // The new framework's packages are installed first (the old ones go after).
  while (fx.installerCalls().find("pnpm add") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_NE(fx.installerCalls().find("pnpm add"), std::string::npos) << s.screen();

  auto other = runTavik({"upgrade", "--force"}, fx.options());
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.err.find(std::string("Error: ") + project::kProjectBusyMessage), std::string::npos)
      << other.err;

  fx.tools.write("release", "");
  s.waitFor("ソースファイルは手動で更新してください", 60s);
  EXPECT_EQ(s.exit(), 0);
  EXPECT_FALSE(fs::exists(fx.project.path / ".tavik/tavik.lock")) << "the lock outlived the command";
}

// A registry that accepts connections and never answers.
struct SilentRegistry {
  int fd = -1;
  int port = 0;
  SilentRegistry() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("no listening socket");
    }
    port = ntohs(addr.sin_port);
  }
  ~SilentRegistry() { ::close(fd); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }
};

// The real npm in a real React/TypeScript project: once with a registry that
// cannot be reached (the new packages cannot come; the old ones were left),
// once interrupted by Ctrl+C while it waits for a registry that never
// answers. Each time every file of the project is as it was before the switch,
// and the console says so.
TEST(ConfigFramework, FailedOrInterruptedSwitchPutsTheProjectBack) {
  InitFixture fx;
  TempDir shim;
  TempDir emptyCache;
  RunOptions options;
  initWithRealNpm(fx, shim, options);
  ASSERT_FALSE(HasFatalFailure());
  const fs::path dir = fx.project.path;
  ASSERT_TRUE(fs::exists(dir / "node_modules/react")) << "init installed the packages";
  fx.project.write("eslint.config.js", "// edited by the user\n");
  const auto before = snapshot(dir);
  ASSERT_TRUE(before.count("package-lock.json"));

  SilentRegistry silent;
  struct Case {
    const char* name;
    std::string registry;
    bool interrupt;
    int status;
    std::string packagesLine;
  } cases[] = {
      // The old packages were never removed: installing them again needs no
      // registry.
      {"unreachable registry", "http://127.0.0.1:9/", false, 1, ""},
      {"Ctrl+C while npm waits for the registry", silent.url(), true, 130,
       "⚠ 旧パッケージは再インストールしていません。npm install を実行してください"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The packages of the project as init left them.
    auto installed = runProgram("npm", {"install"}, options);
    ASSERT_EQ(installed.status, 0) << installed.err;
    ASSERT_EQ(snapshot(dir), before);
    fs::remove(shim.path / "npm.log");

    PtyOptions o = fx.ptyOptions();
    for (const auto& [k, v] : options.env) o.env[k] = v;
    o.env["PATH"] = (shim.path / "bin").string() + ":" + std::getenv("PATH");
    o.env["npm_config_registry"] = c.registry;
    o.env["npm_config_cache"] = emptyCache.path.string();
    o.env["npm_config_fetch_retries"] = "0";
    ConfigSession s(o);
    answerSwitch(s, 1, 0);
    if (c.interrupt) {
      const auto deadline = std::chrono::steady_clock::now() + 120s;
      while (!(fs::exists(shim.path / "npm.log") &&
               shim.read("npm.log").find("npm install vue") != std::string::npos) &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
      }
      ASSERT_NE(shim.read("npm.log").find("npm install vue"), std::string::npos) << s.screen();
      EXPECT_TRUE(fs::exists(dir / "node_modules/react"))
          << "the old packages stay until the new ones are in";
      std::this_thread::sleep_for(1s);
      s.send(PtySession::kCtrlC);
    } else {
      s.waitFor("Error: 依存パッケージインストールエラー: exit status 1", 300s);
    }
    EXPECT_EQ(s.finish(), c.status);
    const std::string out = s.pty().plainOutput();
    EXPECT_NE(out.find("  切り替え前の状態に戻しています... ✓"), std::string::npos) << out;
    EXPECT_NE(out.find("⚠ フレームワークの切り替えを取り消し、package.json・ロックファイル・Vite設定・"
                       "ESLint設定を元に戻しました"),
              std::string::npos)
        << out;
    if (!c.packagesLine.empty()) EXPECT_NE(out.find(c.packagesLine), std::string::npos) << out;
    EXPECT_EQ(out.find("旧パッケージの再インストールに失敗しました"), std::string::npos) << out;
    EXPECT_EQ(snapshot(dir), before);
    // The old framework still builds from node_modules.
    EXPECT_TRUE(fs::exists(dir / "node_modules/react"));
    EXPECT_TRUE(fs::exists(dir / "node_modules/@vitejs/plugin-react"));
  }
}

}  // namespace
}  // namespace tavik::test
