#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "cli/config_actions.hpp"
#include "config/project_tree.hpp"
#include "generator/eslint.hpp"
#include "generator/framework_packages.hpp"
#include "generator/project.hpp"
#include "cli/project_upgrade.hpp"
#include "generator/vite_config.hpp"
#include "prompt/format.hpp"
#include "prompt/questions.hpp"
#include "sys/files.hpp"
#include "sys/try.hpp"
#include "ui/console.hpp"
#include "ui/spinner.hpp"
#include "ui/styles.hpp"

namespace tavik::cli {
namespace {

// The verbs that remove and add packages.
std::string removeVerb(const std::string& packageManager) {
  return packageManager == "pnpm" || packageManager == "yarn" || packageManager == "bun" ? "remove" : "uninstall";
}
std::string addVerb(const std::string& packageManager) {
  return packageManager == "pnpm" || packageManager == "yarn" || packageManager == "bun" ? "add" : "install";
}

std::vector<std::string> withArgs(std::vector<std::string> head, const std::vector<std::string>& packages) {
  head.insert(head.end(), packages.begin(), packages.end());
  return head;
}

std::string check() { return ui::render(ui::kSuccessStyle, "✓"); }

}  // namespace

std::vector<std::string> filterExistingPackages(const fs::path& root, const std::vector<std::string>& names) {
  std::vector<std::string> found;
  auto text = sys::readFile(root / config::kPackageJsonFile);
  if (!text) return found;
  auto doc = nlohmann::json::parse(*text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return found;
  auto declares = [&](const char* section, const std::string& name) {
    auto it = doc.find(section);
    return it != doc.end() && it->is_object() && it->contains(name);
  };
  for (const auto& name : names) {
    if (declares("dependencies", name) || declares("devDependencies", name)) found.push_back(name);
  }
  return found;
}

sys::Status switchFramework(const fs::path& root, config::Config& settings) {
  showHeading("フレームワークの切り替え");
  const std::string currentFramework = detectCurrentFramework(root);
  const std::string currentLanguage = detectCurrentLanguage(root);
  ui::print(fmt::format("現在の構成: {} + {}\n\n", prompt::FormatFramework(currentFramework),
                        prompt::FormatLanguage(currentLanguage)));

  TAVIK_TRY_ASSIGN(const std::string framework, prompt::AskFrameworkExcept(""));
  TAVIK_TRY_ASSIGN(const std::string language, prompt::AskLanguage());
  const std::string packageManager = config::GetPackageManager(settings, root);
  TAVIK_TRY_ASSIGN(bool confirmed,
                   prompt::AskConfirm(fmt::format("{} + {} に切り替えますか? (パッケージの再インストールが必要です)",
                                                  prompt::FormatFramework(framework), prompt::FormatLanguage(language)),
                                      true));
  if (!confirmed) {
    ui::println("キャンセルしました");
    return {};
  }

  ui::Info("フレームワークを切り替え中...");
  ui::println();
  const std::string dir = root.string();
  // A failed removal leaves packages that the adds below do not need gone;
  // the switch goes on (the package manager's output is on standard error).
  if (auto old = filterExistingPackages(root, generator::getAllFrameworkPackages()); !old.empty()) {
    (void)ui::RunCommandWithSpinner("旧パッケージを削除中...", packageManager, withArgs({removeVerb(packageManager)}, old),
                                    dir);
  }
  const auto packages = generator::frameworkPackages(framework, language);
  if (!packages.runtime.empty()) {
    auto added = ui::RunCommandWithSpinner("依存パッケージをインストール中...", packageManager,
                                           withArgs({addVerb(packageManager)}, packages.runtime), dir);
    if (!added) return sys::wrap("依存パッケージインストールエラー", added.error());
  }
  if (!packages.dev.empty()) {
    auto added = ui::RunCommandWithSpinner("開発パッケージをインストール中...", packageManager,
                                           withArgs({addVerb(packageManager), "-D"}, packages.dev), dir);
    if (!added) return sys::wrap("開発パッケージインストールエラー", added.error());
  }

  ui::print("  Vite設定を再生成中...");
  if (auto st = generator::GenerateViteConfig(root, framework, language); !st) {
    ui::println();
    return sys::wrap("Vite設定生成エラー", st.error());
  }
  ui::println(" " + check());
  ui::print("  ESLint設定を再生成中...");
  // Replaced in one step: a user's edited configuration gives way to the
  // generated one, and a failed write leaves the old file whole.
  if (auto st = generator::replaceESLintConfig(root, framework, language); !st) {
    ui::println();
    return sys::wrap("ESLint設定生成エラー", st.error());
  }
  ui::println(" " + check());

  settings.Dev.Entry.Main = generator::GetEntryPath(framework, language, "main");
  settings.Dev.Entry.Config = generator::GetEntryPath(framework, language, "config");
  ui::println();
  ui::Success(fmt::format("フレームワークを {} に切り替えました", prompt::FormatFramework(framework)));
  ui::Info("ソースファイルは手動で更新してください");
  return {};
}

}  // namespace tavik::cli
