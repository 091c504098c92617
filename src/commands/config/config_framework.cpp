#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <system_error>

#include "commands/config/config_actions.hpp"
#include "commands/progress_step.hpp"
#include "formats/json_reader.hpp"
#include "generator/eslint.hpp"
#include "generator/framework_packages.hpp"
#include "generator/project.hpp"
#include "generator/vite_config.hpp"
#include "project/detect.hpp"
#include "project/package_json.hpp"
#include "project/paths.hpp"
#include "prompt/format.hpp"
#include "prompt/questions.hpp"
#include "sys/files/files.hpp"
#include "sys/host/wide.hpp"
#include "sys/process/interrupt.hpp"
#include "sys/try.hpp"
#include "ui/console.hpp"
#include "ui/spinner.hpp"
#include "ui/styles.hpp"
#include "upgrade/project_upgrade.hpp"

namespace tavik::commands {
namespace {

// The verbs of a package manager named in the settings or detected; any
// other name takes npm's.
const project::PackageManagerInfo& verbsOf(const std::string& packageManager) {
  return project::info(project::parsePackageManager(packageManager).value_or(project::PackageManager::kNpm));
}

std::vector<std::string> withArgs(std::vector<std::string> head, const std::vector<std::string>& packages) {
  head.insert(head.end(), packages.begin(), packages.end());
  return head;
}

std::string check() { return ui::render(ui::kSuccessStyle, "✓"); }

// A file that the switch may rewrite, as it was before: its bytes, or none
// when it was not there.
struct SavedFile {
  fs::path path;
  std::optional<std::string> bytes;
};

// package.json, every lock file and the two generated configurations as they
// are now. A file that is there but cannot be read stops the switch before
// anything changes.
sys::Result<std::vector<SavedFile>> saveFiles(const fs::path& root) {
  std::vector<fs::path> paths{root / project::kPackageJsonFile};
  for (const auto& pm : project::kPackageManagers) {
    if (!pm.lockFile.empty()) paths.push_back(root / pm.lockFile);
  }
  for (auto name : project::kOtherLockFiles) paths.push_back(root / name);
  paths.push_back(root / project::kViteConfigFile);
  paths.push_back(root / project::kEslintConfigFile);

  std::vector<SavedFile> saved;
  for (auto& path : paths) {
    auto bytes = sys::readFile(path);
    if (bytes) {
      saved.push_back({std::move(path), std::move(*bytes)});
    } else if (bytes.error().is(sys::ErrorKind::kNotFound)) {
      saved.push_back({std::move(path), std::nullopt});
    } else {
      return sys::fail(bytes.error());
    }
  }
  return saved;
}

// Puts every saved file back as it was (a file that was not there is
// removed); returns the paths it could not put back.
std::vector<std::string> restoreFiles(const std::vector<SavedFile>& saved) {
  std::vector<std::string> failed;
  for (const auto& file : saved) {
    if (file.bytes) {
      auto now = sys::readFile(file.path);
      if (now && *now == *file.bytes) continue;
      if (!sys::writeFileAtomic(file.path, *file.bytes)) failed.push_back(sys::utf8Of(file.path));
    } else {
      std::error_code ec;
      fs::remove(file.path, ec);
      if (ec) failed.push_back(sys::utf8Of(file.path));
    }
  }
  return failed;
}

// One package-manager step under its spinner. An interruption is reported as
// such, whatever the program's end looked like.
sys::Status runStep(const std::string& title, const std::string& packageManager,
                    const std::vector<std::string>& args, const fs::path& root) {
  auto ran = ui::runCommandWithSpinner(title, packageManager, args, sys::utf8Of(root));
  TAVIK_TRY(sys::checkInterrupted());
  return ran;
}

// The name of a package argument such as "vue@^3.5.0" or "@vitejs/plugin-vue@^6.0.0".
std::string packageNameOf(const std::string& argument) {
  const auto at = argument.find('@', 1);
  return at == std::string::npos ? argument : argument.substr(0, at);
}

// The switch proper: new packages in, then the old ones the new framework
// does not use out, so that a failed or interrupted switch leaves the old
// framework's packages in place; both configurations regenerated.
// `packagesTouched` tells whether a package manager ran.
sys::Status applySwitch(const fs::path& root, project::Framework framework, project::Language language,
                        const std::string& packageManager, bool& packagesTouched) {
  const project::PackageManagerInfo& verbs = verbsOf(packageManager);
  const auto old = project::declaredPackages(root, generator::getAllFrameworkPackages());
  const auto packages = generator::frameworkPackages(framework, language);
  if (!packages.runtime.empty()) {
    packagesTouched = true;
    auto added = runStep("依存パッケージをインストール中...", packageManager,
                         withArgs({std::string(verbs.addVerb)}, packages.runtime), root);
    if (!added) return sys::wrap("依存パッケージインストールエラー", added.error());
  }
  if (!packages.dev.empty()) {
    packagesTouched = true;
    auto added =
        runStep("開発パッケージをインストール中...", packageManager,
                withArgs({std::string(verbs.addVerb), std::string(verbs.devFlag)}, packages.dev), root);
    if (!added) return sys::wrap("開発パッケージインストールエラー", added.error());
  }
  std::vector<std::string> unused;
  for (const auto& name : old) {
    auto named = [&](const std::string& argument) { return packageNameOf(argument) == name; };
    const bool kept = std::any_of(packages.runtime.begin(), packages.runtime.end(), named) ||
                      std::any_of(packages.dev.begin(), packages.dev.end(), named);
    if (!kept) unused.push_back(name);
  }
  // A failed removal leaves packages that the new framework does not need;
  // the switch goes on (the package manager's output is on standard error).
  if (!unused.empty()) {
    packagesTouched = true;
    auto removed = runStep("旧パッケージを削除中...", packageManager,
                           withArgs({std::string(verbs.removeVerb)}, unused), root);
    if (!removed && sys::interrupted() != 0) return removed;
  }
  // A package manager saves the release it resolved ("^6.1.1"), not the
  // range it was given: the Vite packages are declared as the one version
  // table says, as in a new project, so the staleness check is satisfied.
  if (packagesTouched) {
    if (auto st = upgrade::updateVitePackageVersions(root); !st)
      return sys::wrap("package.json 更新エラー", st.error());
  }

  const StepMarks marks{.done = " " + check(), .failed = ""};
  TAVIK_TRY(progressStep(
      "  Vite設定を再生成中...", "Vite設定生成エラー",
      [&] { return generator::generateViteConfig(root, framework, language); }, marks));
  // Replaced in one step: a user's edited configuration gives way to the
  // generated one, and a failed write leaves the old file whole.
  TAVIK_TRY(progressStep(
      "  ESLint設定を再生成中...", "ESLint設定生成エラー",
      [&] { return generator::replaceEslintConfig(root, framework, language); }, marks));
  return sys::checkInterrupted();
}

// After a failed or interrupted switch: the saved files back, then the old
// packages installed again from them (not after an interruption: the user
// asked to stop), and what was done on the console.
void rollBack(const fs::path& root, const std::vector<SavedFile>& saved, const std::string& packageManager,
              bool packagesTouched) {
  ui::println();
  ui::print("  切り替え前の状態に戻しています...");
  auto failed = restoreFiles(saved);
  ui::println(" " + (failed.empty() ? check() : ui::render(ui::kWarningStyle, "✗")));

  const project::PackageManagerInfo& pm = verbsOf(packageManager);
  std::optional<std::string> reinstallError;
  if (packagesTouched && sys::interrupted() == 0) {
    auto installed =
        runStep("旧パッケージを再インストール中...", packageManager, {std::string(pm.installVerb)}, root);
    if (!installed) reinstallError = installed.error().text();
    // An install may rewrite the lock file in its own way.
    for (auto& path : restoreFiles(saved)) {
      if (std::find(failed.begin(), failed.end(), path) == failed.end()) failed.push_back(std::move(path));
    }
  }

  if (failed.empty()) {
    ui::warn(fmt::format("フレームワークの切り替えを取り消し、{}を元に戻しました",
                         "package.json・ロックファイル・Vite設定・ESLint設定"));
  } else {
    ui::warn(fmt::format("フレームワークの切り替えを取り消しましたが、元に戻せなかったファイルがあります: {}",
                         fmt::join(failed, ", ")));
  }
  if (!packagesTouched) return;
  const std::string manual = fmt::format("{} {}", packageManager, pm.installVerb);
  if (sys::interrupted() != 0) {
    ui::warn(fmt::format("旧パッケージは再インストールしていません。{} を実行してください", manual));
  } else if (reinstallError) {
    ui::warn(fmt::format("旧パッケージの再インストールに失敗しました。手動で {} を実行してください: {}",
                         manual, *reinstallError));
  }
}

}  // namespace

sys::Status switchFramework(const fs::path& root, settings::Config& settings, sys::FileLock& lock) {
  showHeading("フレームワークの切り替え");
  ui::print(fmt::format("現在の構成: {} + {}\n\n",
                        prompt::formatFramework(project::detectCurrentFramework(root)),
                        prompt::formatLanguage(project::detectCurrentLanguage(root))));

  TAVIK_TRY_ASSIGN(const project::Framework framework, prompt::askFrameworkExcept(std::nullopt));
  TAVIK_TRY_ASSIGN(const project::Language language, prompt::askLanguage());
  const std::string packageManager = settings::getPackageManager(settings, root);
  TAVIK_TRY_ASSIGN(
      bool confirmed,
      prompt::askConfirm(fmt::format("{} + {} に切り替えますか? (パッケージの再インストールが必要です)",
                                     prompt::formatFramework(framework), prompt::formatLanguage(language)),
                         true));
  if (!confirmed) {
    ui::println("キャンセルしました");
    return {};
  }

  TAVIK_TRY(lockForWriting(root, lock));
  // An interrupting signal waits until the project is back as it was, then
  // ends the tool.
  sys::InterruptScope interruptScope;
  auto saved = saveFiles(root);
  if (!saved) return sys::wrap("切り替え前のファイルを保存できません", saved.error());

  ui::info("フレームワークを切り替え中...");
  ui::println();
  bool packagesTouched = false;
  if (auto done = applySwitch(root, framework, language, packageManager, packagesTouched); !done) {
    rollBack(root, *saved, packageManager, packagesTouched);
    return done;
  }

  settings.dev.entry.main = generator::getEntryPath(framework, language, "main");
  settings.dev.entry.config = generator::getEntryPath(framework, language, "config");
  ui::println();
  ui::success(fmt::format("フレームワークを {} に切り替えました", prompt::formatFramework(framework)));
  ui::info("ソースファイルは手動で更新してください");
  return {};
}

}  // namespace tavik::commands
