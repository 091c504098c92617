// `tavik init`: creates a plug-in project, or brings the generated parts of
// an existing one back into shape.

#include <algorithm>
#include <functional>
#include <system_error>

#include <fmt/format.h>

#include "build_info.hpp"
#include "commands/handlers.hpp"
#include "commands/init/init.hpp"
#include "commands/progress_step.hpp"
#include "commands/save_settings.hpp"
#include "generator/cert.hpp"
#include "generator/eslint.hpp"
#include "generator/framework_packages.hpp"
#include "generator/key.hpp"
#include "generator/loader.hpp"
#include "generator/manifest.hpp"
#include "generator/project.hpp"
#include "generator/vite_config.hpp"
#include "project/lock.hpp"
#include "project/paths.hpp"
#include "prompt/questions.hpp"
#include "settings/config.hpp"
#include "settings/credentials.hpp"
#include "settings/env.hpp"
#include "sys/files/file_status.hpp"
#include "sys/files/files.hpp"
#include "sys/host/wide.hpp"
#include "sys/try.hpp"
#include "ui/console.hpp"
#include "ui/spinner.hpp"
#include "ui/styles.hpp"

namespace tavik::commands {
namespace {

using project::InitAnswers;

// One progress step: a green check after it; on failure the label's line is
// ended and the error wrapped with the step's prefix.
sys::Status step(const char* label, const char* errorPrefix, const std::function<sys::Status()>& work) {
  return progressStep(label, errorPrefix, work,
                      {.done = " " + ui::basic(ui::Basic::kGreen, "✓"), .failed = ""});
}

// True only when the lookup says the file is not there; an unreadable
// folder counts as "there", so nothing gets overwritten on a guess.
bool certainlyMissing(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::not_found;
}

// What a re-initialisation keeps of the old settings file: the members init
// does not decide. Nothing when the file cannot be read.
struct KeptSettings {
  std::vector<settings::ProdEnvConfig> prod;
  std::string packageManager;
};

KeptSettings keptSettings(const fs::path& projectDir) {
  auto text = sys::readFile(projectDir / project::kConfigFile, sys::kMaxProjectFileBytes);
  if (!text) return {};
  auto old = settings::decodeConfig(*text);
  if (!old) return {};
  return KeptSettings{std::move(old->nimbase.prod), std::move(old->packageManager)};
}

settings::Config settingsRecord(const InitAnswers& a, bool reinitialised, const KeptSettings& kept) {
  settings::Config c;
  c.schemaVersion = settings::kCurrentSchemaVersion;
  c.nimbase.dev.domain = a.domain;
  c.nimbase.dev.auth.username = a.username;
  c.nimbase.dev.auth.password = a.password;
  c.nimbase.dev.auth.passwordFromEnvironment = a.passwordFromEnvironment;
  c.nimbase.prod = kept.prod;
  c.dev.origin = generator::kDevOrigin;
  c.dev.entry.main = generator::getEntryPath(a.framework, a.language, "main");
  c.dev.entry.config = generator::getEntryPath(a.framework, a.language, "config");
  c.targets = {a.targetDesktop, a.targetMobile};
  // A re-initialisation keeps the package manager its settings name; the
  // answer is used where they name none the tool knows.
  if (reinitialised && (project::parsePackageManager(kept.packageManager) || !a.packageManager)) {
    c.packageManager = kept.packageManager;
  } else if (a.packageManager) {
    c.packageManager = project::name(*a.packageManager);
  }
  return c;
}

// Everything after the answers: folder, scaffold or manifest, generated
// files, settings, packages.
sys::Status createProject(const fs::path& currentDir, const InitAnswers& answers,
                          std::optional<bool> keepInDotenv) {
  InitAnswers a = answers;
  a.tavikPackageVersion = generator::tavikPackageVersion().value_or("");
  fs::path projectDir = currentDir;
  if (a.createDir) {
    projectDir = currentDir / sys::pathFromUtf8(a.projectName);
    TAVIK_TRY(sys::makeDirs(projectDir));
  }
  const bool reinitialised = sys::exists(projectDir / project::kPackageJsonFile);
  const auto arrow = ui::basic(ui::Basic::kCyan, "→");
  TAVIK_TRY_ASSIGN(auto lock, project::lockProject(projectDir, true));
  const KeptSettings kept = reinitialised ? keptSettings(projectDir) : KeptSettings{};

  if (!reinitialised) {
    ui::print(fmt::format("\n{} プロジェクトを作成中...\n", arrow));
    TAVIK_TRY(step("  テンプレート...", "プロジェクト生成エラー",
                   [&] { return generator::generateProject(projectDir, a); }));
  } else {
    ui::print(fmt::format("\n{} 既存プロジェクトを再初期化中...\n", arrow));
    if (certainlyMissing(projectDir / project::kManifestFile)) {
      TAVIK_TRY(step("  manifest.json...", "manifest生成エラー",
                     [&] { return generator::generateManifest(projectDir, a); }));
    }
    // A first run that stopped early (a full disk, an interruption) left only
    // part of the scaffold: what is missing is written now, and nothing that
    // is there is replaced.
    auto scaffold = generator::scaffoldFiles(a);
    if (!scaffold) return sys::wrap("プロジェクト生成エラー", scaffold.error());
    const bool incomplete = std::any_of(scaffold->begin(), scaffold->end(), [&](const auto& file) {
      return certainlyMissing(projectDir / file.path);
    });
    if (incomplete) {
      TAVIK_TRY(step("  テンプレート (不足分)...", "プロジェクト生成エラー", [&]() -> sys::Status {
        TAVIK_TRY(generator::completeProject(projectDir, a));
        return {};
      }));
    }
  }

  struct Step {
    const char* label;
    const char* errorPrefix;
    std::function<sys::Status()> work;
  };
  const Step steps[] = {
      {"  Vite設定...", "Vite設定生成エラー",
       [&] { return generator::generateViteConfig(projectDir, a.framework, a.language); }},
      {"  証明書...", "証明書生成エラー", [&] { return generator::generateCerts(projectDir); }},
      {"  秘密鍵...", "秘密鍵生成エラー", [&] { return generator::generateKeys(projectDir); }},
      {"  ローダー...", "ローダー生成エラー",
       [&] {
         return generator::generateLoader(projectDir, a, kVersion, generator::loadPrivateKey,
                                          generator::generatePluginId);
       }},
      {"  ESLint設定...", "ESLint設定生成エラー",
       [&] { return generator::generateEslintConfig(projectDir, a.framework, a.language); }},
  };
  for (const auto& s : steps) {
    TAVIK_TRY(step(s.label, s.errorPrefix, s.work));
  }

  settings::Config record = settingsRecord(a, reinitialised, kept);
  if (auto saved = saveSettings(record, projectDir, keepInDotenv); !saved) {
    return sys::wrap("設定保存エラー", saved.error());
  }

  // A new project is installed; so is a re-initialised one whose packages are
  // missing (a first install that failed, or a first run that stopped before
  // it), with the package manager of its settings.
  const std::optional<project::PackageManager> packageManager =
      project::parsePackageManager(record.packageManager);
  const bool install = !reinitialised || !sys::exists(projectDir / project::kNodeModulesDir);
  if (install && !packageManager) {
    // Never a success the build would contradict: without packages it fails.
    return sys::fail(
        sys::withHint(sys::makeError(fmt::format(
                          "パッケージをインストールできません: パッケージマネージャー \"{}\" が不明です",
                          record.packageManager)),
                      "--package-manager で指定して tavik init を実行し直してください"));
  }
  if (install) {
    const project::PackageManagerInfo& pm = project::info(*packageManager);
    ui::print("\n");
    auto installed = ui::runCommandWithSpinner(fmt::format("パッケージをインストール中... ({})", pm.name),
                                               std::string(pm.name), {std::string(pm.installVerb)},
                                               sys::utf8Of(projectDir));
    if (!installed) return sys::wrap("インストールエラー", installed.error());
  }

  printSuccess(projectDir, a, reinitialised);
  return {};
}

// The one question that would come after files are written: whether to keep
// the password in .env when no credential store takes it. It is asked
// before anything is written, so that cancelling it leaves nothing behind.
// Nothing when the question does not arise or cannot be asked here.
sys::Result<std::optional<bool>> askKeepBeforeWriting(const fs::path& currentDir, const InitAnswers& a) {
  if (a.domain.empty() || a.username.empty() || a.password.empty() || a.passwordFromEnvironment) {
    return std::nullopt;
  }
  auto remembered = settings::rememberCredentials(a.domain, a.username, a.password);
  // Any other refusal of the store is the save's to report.
  if (remembered || !remembered.error().is(sys::ErrorKind::kCredentialStoreUnavailable)) return std::nullopt;
  // The file it would go into: never one git tracks.
  const fs::path projectDir = a.createDir ? currentDir / sys::pathFromUtf8(a.projectName) : currentDir;
  // A folder this run makes holds nothing git tracks yet.
  auto file = sys::isMissing(projectDir) ? sys::Result<std::string_view>(project::kEnvFile)
                                         : settings::dotenvFileForSecrets(projectDir);
  if (!file) return std::nullopt;
  auto keep = prompt::askKeepPasswordInDotenv(*file);
  if (!keep && keep.error().is(sys::ErrorKind::kNotATerminal)) return std::nullopt;
  if (!keep) return sys::fail(keep.error());
  return std::optional<bool>(*keep);
}

}  // namespace

sys::Status runInit(const fs::path& currentDir, const std::vector<std::string>& args,
                    const InitFlags& flags) {
  ui::banner();
  TAVIK_TRY_ASSIGN(const auto answers,
                   collectAnswers(currentDir, flags, args.empty() ? std::string() : args.front()));
  TAVIK_TRY_ASSIGN(const auto keepInDotenv, askKeepBeforeWriting(currentDir, answers));
  return createProject(currentDir, answers, keepInDotenv);
}

}  // namespace tavik::commands
