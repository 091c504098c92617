// The answers of `init`, each from the first source that applies: a flag,
// what the current directory already holds, or a question.

#include <optional>
#include <string_view>
#include <tuple>

#include <fmt/format.h>

#include "cli/init.hpp"
#include "config/config.hpp"
#include "config/env.hpp"
#include "config/project_tree.hpp"
#include "generator/loader_meta.hpp"
#include "project/table.hpp"
#include "prompt/checks.hpp"
#include "prompt/questions.hpp"
#include "sys/files.hpp"

namespace tavik::cli {
namespace {

// A framework or language named by a (checked) flag or the loader metadata.
// A name outside the tables is generated as no framework and as JavaScript.
project::Framework frameworkNamed(std::string_view text) {
  return project::parseFramework(text).value_or(project::Framework::kVanilla);
}
project::Language languageNamed(std::string_view text) {
  return project::parseLanguage(text).value_or(project::Language::kJavaScript);
}

// The current directory's settings, read at most once and only when needed.
struct SettingsOnce {
  const fs::path& dir;
  bool tried = false;
  std::optional<config::Config> value;

  const std::optional<config::Config>& get() {
    if (!tried) {
      tried = true;
      if (auto loaded = config::loadWithoutCredentials(dir)) value = std::move(*loaded);
    }
    return value;
  }
};

}  // namespace

sys::Result<project::InitAnswers> collectAnswers(const fs::path& currentDir, const InitFlags& f,
                                                  const std::string& nameArg) {
  // Flag values are checked before anything is asked or written.
  if (!f.framework.empty() && !project::parseFramework(f.framework)) {
    return sys::fail(fmt::format("無効なフレームワーク: {} ({})", f.framework,
                                 fmt::join(project::namesOf(project::kFrameworks), "|")));
  }
  if (!f.language.empty() && !project::parseLanguage(f.language)) {
    return sys::fail(
        fmt::format("無効な言語: {} ({})", f.language, fmt::join(project::namesOf(project::kLanguages), "|")));
  }
  const bool hasPackageJson = sys::exists(currentDir / config::kPackageJsonFile);
  std::optional<generator::LoaderMeta> meta;
  if (auto loaded = generator::LoadLoaderMeta(currentDir)) meta = std::move(*loaded);
  SettingsOnce settings{currentDir, false, std::nullopt};
  project::InitAnswers a;

  // 1. Whether to create a project folder.
  // The sources of the answer in order of precedence; two of them say no.
  // NOLINTNEXTLINE(bugprone-branch-clone)
  if (hasPackageJson) {
    a.CreateDir = false;
  } else if (f.createDir) {
    a.CreateDir = true;
  } else if (f.noCreateDir) {
    a.CreateDir = false;
  } else {
    auto create = prompt::AskCreateDir();
    if (!create) return sys::fail(create.error());
    a.CreateDir = *create;
  }

  // 2. Project name; it names the project folder, so it is checked at once.
  if (!f.name.empty()) {
    a.ProjectName = f.name;
  } else if (!nameArg.empty()) {
    a.ProjectName = nameArg;
  } else if (meta && !meta->Project.Name.empty()) {
    a.ProjectName = meta->Project.Name;
  } else {
    std::string fallback = a.CreateDir ? "my-nimbase-plugin" : currentDir.filename().string();
    auto name = prompt::AskProjectName(fallback);
    if (!name) return sys::fail(name.error());
    a.ProjectName = *name;
  }
  if (auto ok = checkProjectName(a.ProjectName); !ok) return sys::fail(ok.error());

  // 3-6. Plug-in names and descriptions.
  struct Text {
    const std::string& flag;
    sys::Result<std::string> (*ask)(const std::string&);
    std::string defaultText;
    std::string& out;
  };
  const Text texts[] = {
      {f.nameJa, prompt::AskPluginNameJa, a.ProjectName, a.PluginNameJa},
      {f.nameEn, prompt::AskPluginNameEn, a.ProjectName, a.PluginNameEn},
      {f.descriptionJa, prompt::AskDescriptionJa, "", a.DescriptionJa},
      {f.descriptionEn, prompt::AskDescriptionEn, "", a.DescriptionEn},
  };
  for (const auto& t : texts) {
    if (!t.flag.empty()) {
      t.out = t.flag;
      continue;
    }
    auto answer = t.ask(t.defaultText);
    if (!answer) return sys::fail(answer.error());
    t.out = *answer;
  }

  // 7. Target screens.
  if (f.desktop || f.mobile) {
    a.TargetDesktop = f.desktop;
    a.TargetMobile = f.mobile;
  } else {
    bool desktop = true, mobile = false;
    if (const auto& cfg = settings.get()) {
      desktop = cfg->Targets.Desktop || !cfg->Targets.Mobile;
      mobile = cfg->Targets.Mobile;
    }
    auto targets = prompt::AskTargets(desktop, mobile);
    if (!targets) return sys::fail(targets.error());
    a.TargetDesktop = targets->Desktop;
    a.TargetMobile = targets->Mobile;
  }

  // 8. Framework and language: what an existing project already uses wins
  // over a lone --framework or --language.
  std::optional<std::pair<project::Framework, project::Language>> detected;
  if (!f.framework.empty() && !f.language.empty()) {
    a.Framework = frameworkNamed(f.framework);
    a.Language = languageNamed(f.language);
  } else if (meta && !meta->Project.Framework.empty()) {
    a.Framework = frameworkNamed(meta->Project.Framework);
    a.Language = languageNamed(meta->Project.Language);
  } else if (detected = detectFromPackageJSON(currentDir); detected) {
    std::tie(a.Framework, a.Language) = *detected;
  } else {
    if (!f.framework.empty()) {
      a.Framework = frameworkNamed(f.framework);
    } else {
      auto framework = prompt::AskFrameworkExcept(std::nullopt);
      if (!framework) return sys::fail(framework.error());
      a.Framework = *framework;
    }
    if (!f.language.empty()) {
      a.Language = languageNamed(f.language);
    } else {
      auto language = prompt::AskLanguage();
      if (!language) return sys::fail(language.error());
      a.Language = *language;
    }
  }

  // 9. Package manager, for a new project only.
  if (!hasPackageJson) {
    if (!f.packageManager.empty()) {
      a.PackageManager = project::parsePackageManager(f.packageManager);
      if (!a.PackageManager) {
        return sys::fail(fmt::format("無効なパッケージマネージャー: {} ({})", f.packageManager,
                                     fmt::join(project::namesOf(project::kPackageManagers), "|")));
      }
    } else {
      auto pm = prompt::AskPackageManager();
      if (!pm) return sys::fail(pm.error());
      a.PackageManager = *pm;
    }
  }

  // 10. Development domain.
  if (!f.domain.empty()) {
    a.Domain = prompt::CompleteDomain(f.domain);
  } else if (meta && !meta->Nimbase.Domain.empty()) {
    a.Domain = meta->Nimbase.Domain;
  } else if (const auto& cfg = settings.get(); cfg && !cfg->Nimbase.Dev.Domain.empty()) {
    a.Domain = cfg->Nimbase.Dev.Domain;
  } else {
    auto domain = prompt::AskDomain("");
    if (!domain) return sys::fail(domain.error());
    a.Domain = *domain;
  }

  // 11. Credentials, only with a domain.
  if (a.Domain.empty()) return a;
  if (!f.username.empty() && !f.password.empty()) {
    a.Username = f.username;
    a.Password = f.password;
    return a;
  }
  if (auto env = config::LoadEnv(currentDir); env && config::HasAuth(*env)) {
    a.Username = env->Username;
    a.Password = env->Password;
    a.passwordFromEnvironment = true;
    return a;
  }
  if (!f.username.empty()) {
    a.Username = f.username;
  } else {
    auto username = prompt::AskUsername();
    if (!username) return sys::fail(username.error());
    a.Username = *username;
  }
  if (!f.password.empty()) {
    a.Password = f.password;
  } else {
    auto password = prompt::AskPassword();
    if (!password) return sys::fail(password.error());
    a.Password = *password;
  }
  return a;
}

}  // namespace tavik::cli
