/*
 * Switches an existing project to another framework and language. It shows the detected setup,
 * asks for the new framework, language and a confirmation, and removes the old framework packages
 * that package.json declares. It then adds the new runtime and dev packages with the package
 * manager's own verbs, and regenerates the Vite and ESLint configurations. filterExistingPackages
 * picks which removals to run, and verbsOf and withArgs build each command line. Steps run in
 * order, the first failing add or regeneration returns its wrapped error without undoing earlier
 * steps, and the new entry paths are only set on the settings object passed in.
 */
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "cli/config_actions.hpp"
#include "cli/project_upgrade.hpp"
#include "config/project_tree.hpp"
#include "generator/eslint.hpp"
#include "generator/framework_packages.hpp"
#include "generator/project.hpp"
#include "generator/vite_config.hpp"
#include "prompt/format.hpp"
#include "prompt/questions.hpp"
#include "sys/files.hpp"
#include "sys/json_reader.hpp"
#include "sys/try.hpp"
#include "ui/console.hpp"
#include "ui/spinner.hpp"
#include "ui/styles.hpp"

namespace tavik::cli {
namespace {

// The verbs of a package manager named in the settings or detected; any
// other name takes npm's.
const project::PackageManagerInfo& verbsOf(const std::string& packageManager) {
  return project::info(project::parsePackageManager(packageManager).value_or(project::PackageManager::kNpm));
}

// head is taken by value, so the caller's list is untouched; for example {"remove"} with {"react",
// "vue"} gives {"remove", "react", "vue"}.
std::vector<std::string> withArgs(std::vector<std::string> head, const std::vector<std::string>& packages) {
  head.insert(head.end(), packages.begin(), packages.end());
  return head;
}

std::string check() { return ui::render(ui::kSuccessStyle, "✓"); }

}  // namespace

// Keeps the given order and returns only names that are keys of dependencies or devDependencies. A
// missing, unreadable, non-JSON or non-object package.json yields an empty list, so no removal
// runs; for example names {react, vue} against dependencies {react} give {react}.
std::vector<std::string> filterExistingPackages(const fs::path& root, const std::vector<std::string>& names) {
  std::vector<std::string> found;
  auto text = sys::readFile(root / config::kPackageJsonFile, sys::kMaxProjectFileBytes);
  if (!text) return found;
  auto parsed = sys::parseJson(*text, config::kPackageJsonFile);
  if (!parsed || !parsed->is_object()) return found;
  const nlohmann::json& doc = *parsed;
  auto declares = [&](const char* section, const std::string& name) {
    auto it = doc.find(section);
    // A section that is absent or not an object, such as an array, counts as not declaring the
    // name.
    return it != doc.end() && it->is_object() && it->contains(name);
  };
  for (const auto& name : names) {
    if (declares("dependencies", name) || declares("devDependencies", name)) found.push_back(name);
  }
  return found;
}

sys::Status switchFramework(const fs::path& root, config::Config& settings) {
  showHeading("フレームワークの切り替え");
  ui::print(fmt::format("現在の構成: {} + {}\n\n", prompt::formatFramework(detectCurrentFramework(root)),
                        prompt::formatLanguage(detectCurrentLanguage(root))));

  TAVIK_TRY_ASSIGN(const project::Framework framework, prompt::askFrameworkExcept(std::nullopt));
  TAVIK_TRY_ASSIGN(const project::Language language, prompt::askLanguage());
  const std::string packageManager = config::getPackageManager(settings, root);
  const project::PackageManagerInfo& verbs = verbsOf(packageManager);
  TAVIK_TRY_ASSIGN(
      bool confirmed,
      prompt::askConfirm(fmt::format("{} + {} に切り替えますか? (パッケージの再インストールが必要です)",
                                     prompt::formatFramework(framework), prompt::formatLanguage(language)),
                         true));
  // Declining returns success with nothing installed, removed or regenerated.
  if (!confirmed) {
    ui::println("キャンセルしました");
    return {};
  }

  ui::info("フレームワークを切り替え中...");
  ui::println();
  const std::string dir = root.string();
  // A failed removal leaves packages that the adds below do not need gone;
  // the switch goes on (the package manager's output is on standard error).
  if (auto old = filterExistingPackages(root, generator::getAllFrameworkPackages()); !old.empty()) {
    (void)ui::runCommandWithSpinner("旧パッケージを削除中...", packageManager,
                                    withArgs({std::string(verbs.removeVerb)}, old), dir);
  }
  // An empty runtime or dev list is skipped, so no add command runs without packages.
  const auto packages = generator::frameworkPackages(framework, language);
  if (!packages.runtime.empty()) {
    auto added = ui::runCommandWithSpinner("依存パッケージをインストール中...", packageManager,
                                           withArgs({std::string(verbs.addVerb)}, packages.runtime), dir);
    // Returning here leaves the old packages already removed and both configurations not yet
    // regenerated.
    if (!added) return sys::wrap("依存パッケージインストールエラー", added.error());
  }
  if (!packages.dev.empty()) {
    auto added = ui::runCommandWithSpinner(
        "開発パッケージをインストール中...", packageManager,
        withArgs({std::string(verbs.addVerb), std::string(verbs.devFlag)}, packages.dev), dir);
    if (!added) return sys::wrap("開発パッケージインストールエラー", added.error());
  }

  ui::print("  Vite設定を再生成中...");
  // The line break before returning ends the unfinished progress line, so the error starts on a
  // fresh line.
  if (auto st = generator::generateViteConfig(root, framework, language); !st) {
    ui::println();
    return sys::wrap("Vite設定生成エラー", st.error());
  }
  ui::println(" " + check());
  ui::print("  ESLint設定を再生成中...");
  // Replaced in one step: a user's edited configuration gives way to the
  // generated one, and a failed write leaves the old file whole.
  if (auto st = generator::replaceEslintConfig(root, framework, language); !st) {
    ui::println();
    return sys::wrap("ESLint設定生成エラー", st.error());
  }
  ui::println(" " + check());

  // Reached only after both configurations were written; the settings change stays in memory,
  // since this function does not save it.
  settings.dev.entry.main = generator::getEntryPath(framework, language, "main");
  settings.dev.entry.config = generator::getEntryPath(framework, language, "config");
  ui::println();
  ui::success(fmt::format("フレームワークを {} に切り替えました", prompt::formatFramework(framework)));
  ui::info("ソースファイルは手動で更新してください");
  return {};
}

}  // namespace tavik::cli
