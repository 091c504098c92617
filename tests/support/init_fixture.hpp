#pragma once
// Shared set-up of the `tavik init` tests: a project folder, a credential
// store that cannot be reached (no session bus, an empty runtime folder), and
// stand-in package managers on PATH that only record how they were called.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "support/child_environment.hpp"
#include "support/fake_node_tools.hpp"
#include "support/pty_session.hpp"
#include "support/tavik_runner.hpp"

namespace tavik::test {

// What a successful run prints after the banner, ahead of the summary.
inline constexpr const char* kNewProjectSteps =
    "\n→ プロジェクトを作成中...\n"
    "  テンプレート... ✓\n"
    "  Vite設定... ✓\n"
    "  証明書... ✓\n"
    "  秘密鍵... ✓\n"
    "  ローダー... ✓\n"
    "  ESLint設定... ✓\n";
inline constexpr const char* kStoreWarning =
    "⚠ 資格情報ストアを利用できないため、パスワードを保存しませんでした。"
    ".env の TAVIK_USERNAME と TAVIK_PASSWORD で指定できます\n";

struct InitFixture {
  TempDir project;  // the current directory of the run
  TempDir runtime;  // XDG_RUNTIME_DIR without a bus socket
  TempDir tools;    // the stand-in package managers

  InitFixture() { writeFakePackageManagers(tools.path / "bin", tools.path / "calls.log"); }

  // The environment of every run (isolatedEnvironment), with the stand-in
  // package managers first on the search path.
  ChildEnvironment env(bool fakeInstaller = true) const {
    ChildEnvironment e = isolatedEnvironment(runtime.path);
    if (fakeInstaller) e.set["PATH"] = (tools.path / "bin").string() + ":" + std::getenv("PATH");
    return e;
  }
  // Through pipes, in the project folder unless `dir` is given, without colour.
  RunOptions options(const std::filesystem::path& dir = {}) const {
    RunOptions o = runOptions(dir.empty() ? project.path : dir, env());
    o.env["NO_COLOR"] = "1";
    return o;
  }
  // On a 40 x 120 terminal.
  PtyOptions ptyOptions(const std::filesystem::path& dir = {}) const {
    return test::ptyOptions(dir.empty() ? project.path : dir, env(), 40, 120);
  }

  RunResult init(const std::vector<std::string>& args, const std::filesystem::path& dir = {}) const {
    std::vector<std::string> all{"init"};
    all.insert(all.end(), args.begin(), args.end());
    return runTavik(all, options(dir));
  }

  // The stand-in package managers' calls, one line each.
  std::string installerCalls() const {
    std::error_code ec;
    return std::filesystem::exists(tools.path / "calls.log", ec) ? tools.read("calls.log") : "";
  }
};

// Every flag but the project name, create-dir, targets, package manager and
// credentials; the domain is `domain`.
inline std::vector<std::string> answerFlags(const std::string& domain = "acme") {
  return {"--name-ja",  "サンプル",         "--name-en", "Sample",      "--description-ja",
          "説明",       "--description-en", "About",     "--framework", "react",
          "--language", "typescript",       "--domain",  domain};
}
inline std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The flags followed by answerFlags() and flag credentials.
inline std::vector<std::string> withAnswers(std::vector<std::string> flags) {
  return flags + answerFlags() +
         std::vector<std::string>{"--username", "flag-user", "--password", "flag-pass"};
}

// Relative paths of everything under the folder (node_modules left out).
inline std::set<std::string> treeOf(const std::filesystem::path& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    auto rel = std::filesystem::relative(it->path(), dir).string();
    if (rel == "node_modules") {
      it.disable_recursion_pending();
      continue;
    }
    out.insert(rel);
  }
  return out;
}

// The first file under the folder (node_modules left out) holding the text,
// or an empty text.
inline std::string fileHolding(const std::filesystem::path& dir, const std::string& text) {
  for (const auto& rel : treeOf(dir)) {
    auto p = dir / rel;
    if (std::filesystem::is_regular_file(p) && readText(p).find(text) != std::string::npos) return rel;
  }
  return "";
}

}  // namespace tavik::test
