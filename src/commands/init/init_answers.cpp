// The answers of `init`, each from the first source that applies: a flag,
// what the current directory already holds, or a question.

#include <optional>
#include <string_view>
#include <tuple>

#include <fmt/format.h>

#include "commands/init/init.hpp"
#include "generator/loader_meta.hpp"
#include "project/detect.hpp"
#include "project/paths.hpp"
#include "project/table.hpp"
#include "prompt/checks.hpp"
#include "prompt/questions.hpp"
#include "settings/config.hpp"
#include "settings/env.hpp"
#include "sys/files/files.hpp"
#include "sys/host/wide.hpp"
#include "sys/process/process.hpp"
#include "sys/try.hpp"
#include "term/terminal.hpp"
#include "ui/console.hpp"

namespace tavik::commands {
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
  fs::path dir;
  bool tried = false;
  std::optional<settings::Config> value;

  const std::optional<settings::Config>& get() {
    if (!tried) {
      tried = true;
      if (auto loaded = settings::loadWithoutCredentials(dir)) value = std::move(*loaded);
    }
    return value;
  }
};

// A package manager that cannot be found would fail the install only after
// the whole project was written: it is looked up first.
sys::Status checkPackageManagerFound(project::PackageManager manager) {
  const std::string name(project::name(manager));
  if (sys::lookPath(name)) return {};
  const bool corepack =
      manager == project::PackageManager::kPnpm || manager == project::PackageManager::kYarn;
  return sys::fail(
      sys::withHint(sys::makeError(fmt::format("パッケージマネージャー {} が見つかりません (PATH)", name)),
                    corepack ? fmt::format("corepack enable を実行すると {} が使えるようになります", name)
                             : fmt::format("{} をインストールしてから実行してください", name)));
}

// True when the folder holds a package manager's lock file.
bool hasLockFile(const fs::path& dir) {
  for (const auto& row : project::kPackageManagers) {
    if (!row.lockFile.empty() && sys::exists(dir / row.lockFile)) return true;
  }
  for (std::string_view other : project::kOtherLockFiles) {
    if (sys::exists(dir / other)) return true;
  }
  return false;
}

// Another framework or language than an existing project's would leave its
// sources behind the new configuration; switching is the settings menu's job.
sys::Status checkSameFramework(const InitFlags& f, project::Framework framework, project::Language language) {
  const bool otherFramework = !f.framework.empty() && frameworkNamed(f.framework) != framework;
  const bool otherLanguage = !f.language.empty() && languageNamed(f.language) != language;
  if (!otherFramework && !otherLanguage) return {};
  return sys::fail(
      sys::withHint(sys::makeError(fmt::format(
                        "このプロジェクトは {} + {} です。init ではフレームワークや言語を変更できません",
                        project::name(framework), project::name(language))),
                    "切り替えるには tavik config の「フレームワークの切り替え」を使ってください"));
}

// A folder init may write into without asking: one that does not exist yet,
// holds nothing but hidden entries (names starting with a dot: .git, .env,
// .vscode, ...), or is a tavik project already (it holds `.tavik/`).
bool safeToInitialise(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_directory(dir / project::kTavikDir, ec)) return true;
  const auto status = fs::status(dir, ec);
  if (status.type() == fs::file_type::not_found) return true;
  fs::directory_iterator it(dir, ec);
  if (ec) return false;  // what cannot be listed may hold anything
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    if (!sys::utf8Of(it->path().filename()).starts_with('.')) return false;
  }
  return !ec;
}

// Anything else is written into only when the user agrees (default no); a
// run without a terminal is refused.
sys::Status confirmFolder(const fs::path& dir) {
  if (safeToInitialise(dir)) return {};
  auto sure = prompt::askConfirm(
      fmt::format("{} は空ではなく、tavik プロジェクトでもありません。ここで初期化しますか?",
                  sys::utf8Of(dir)),
      false);
  if (!sure && sure.error().is(sys::ErrorKind::kNotATerminal)) {
    return sys::fail(
        sys::withHint(sys::makeError(fmt::format(
                          "{} は空ではなく、tavik プロジェクトでもありません。端末がないため確認できず、"
                          "初期化しませんでした",
                          sys::utf8Of(dir))),
                      "空のフォルダで実行するか、--create-dir で新しいフォルダを作成してください"));
  }
  if (!sure) return sys::fail(sure.error());
  if (!*sure) {
    ui::println("キャンセルしました");
    return sys::fail("キャンセルしました", sys::ErrorKind::kAborted);
  }
  return {};
}

// Without a terminal nothing is asked: each question that would be is
// noted by the flags that answer it and given its default, so that the
// failure names every flag missing at once.
struct Unasked {
  bool noTerminal = false;
  std::vector<std::string> flags;

  template <class T, class Ask>
  auto ask(const char* flag, T fallback, Ask&& question) -> decltype(question()) {
    if (!noTerminal) return question();
    flags.emplace_back(flag);
    return fallback;
  }
};

sys::Result<project::InitAnswers> gatherAnswers(const fs::path& currentDir, const InitFlags& f,
                                                const std::string& nameArg, Unasked& unasked) {
  // Flag values are checked before anything is asked or written.
  if (!f.framework.empty() && !project::parseFramework(f.framework)) {
    return sys::fail(fmt::format("無効なフレームワーク: {} ({})", f.framework,
                                 fmt::join(project::namesOf(project::kFrameworks), "|")));
  }
  if (!f.language.empty() && !project::parseLanguage(f.language)) {
    return sys::fail(fmt::format("無効な言語: {} ({})", f.language,
                                 fmt::join(project::namesOf(project::kLanguages), "|")));
  }
  std::string flagDomain;
  if (!f.domain.empty()) {
    auto domain = prompt::parseDomain(f.domain);
    if (!domain) return sys::wrap("--domain", domain.error());
    flagDomain = *domain;
  }
  const bool hasPackageJson = sys::exists(currentDir / project::kPackageJsonFile);
  std::optional<project::PackageManager> flagPackageManager;
  if (!f.packageManager.empty()) {
    flagPackageManager = project::parsePackageManager(f.packageManager);
    if (!flagPackageManager) {
      return sys::fail(fmt::format("無効なパッケージマネージャー: {} ({})", f.packageManager,
                                   fmt::join(project::namesOf(project::kPackageManagers), "|")));
    }
    // A new project's is checked before the first question; a re-init's,
    // once it is known that the flag is taken.
    if (!hasPackageJson) TAVIK_TRY(checkPackageManagerFound(*flagPackageManager));
  }
  std::optional<generator::LoaderMeta> meta;
  if (auto loaded = generator::loadLoaderMeta(currentDir)) meta = std::move(*loaded);
  SettingsOnce settings{currentDir, false, std::nullopt};
  project::InitAnswers a;

  // 1. Whether to create a project folder.
  // The sources of the answer in order of precedence; two of them say no.
  // NOLINTNEXTLINE(bugprone-branch-clone)
  if (hasPackageJson) {
    a.createDir = false;
  } else if (f.createDir) {
    a.createDir = true;
  } else if (f.noCreateDir) {
    a.createDir = false;
  } else {
    TAVIK_TRY_ASSIGN(auto create, unasked.ask("--create-dir / --no-create-dir", true, prompt::askCreateDir));
    a.createDir = create;
  }

  // 2. Project name; it names the project folder, so it is checked at once.
  if (!f.name.empty()) {
    a.projectName = f.name;
  } else if (!nameArg.empty()) {
    a.projectName = nameArg;
  } else if (meta && !meta->project.name.empty()) {
    a.projectName = meta->project.name;
  } else {
    std::string fallback = a.createDir ? "my-nimbase-plugin" : sys::utf8Of(currentDir.filename());
    TAVIK_TRY_ASSIGN(auto name,
                     unasked.ask("-n/--name", fallback, [&] { return prompt::askProjectName(fallback); }));
    a.projectName = name;
  }
  TAVIK_TRY(checkProjectName(a.projectName));
  TAVIK_TRY(confirmFolder(a.createDir ? currentDir / sys::pathFromUtf8(a.projectName) : currentDir));
  // A project folder that exists already may hold a project: from here on
  // its files are the ones that count.
  if (a.createDir) {
    const fs::path projectDir = currentDir / sys::pathFromUtf8(a.projectName);
    meta.reset();
    if (auto loaded = generator::loadLoaderMeta(projectDir)) meta = std::move(*loaded);
    settings = SettingsOnce{projectDir, false, std::nullopt};
  }

  // 3-6. Plug-in names and descriptions.
  struct Text {
    const std::string& flag;
    const char* flagName;
    sys::Result<std::string> (*ask)(const std::string&);
    std::string defaultText;
    std::string& out;
  };
  const Text texts[] = {
      {f.nameJa, "--name-ja", prompt::askPluginNameJa, a.projectName, a.pluginNameJa},
      {f.nameEn, "--name-en", prompt::askPluginNameEn, a.projectName, a.pluginNameEn},
      {f.descriptionJa, "--description-ja", prompt::askDescriptionJa, "", a.descriptionJa},
      {f.descriptionEn, "--description-en", prompt::askDescriptionEn, "", a.descriptionEn},
  };
  for (const auto& t : texts) {
    if (!t.flag.empty()) {
      t.out = t.flag;
      continue;
    }
    TAVIK_TRY_ASSIGN(auto answer,
                     unasked.ask(t.flagName, t.defaultText, [&] { return t.ask(t.defaultText); }));
    t.out = answer;
  }

  // 7. Target screens.
  if (f.desktop || f.mobile) {
    a.targetDesktop = f.desktop;
    a.targetMobile = f.mobile;
  } else {
    bool desktop = true, mobile = false;
    if (const auto& cfg = settings.get()) {
      desktop = cfg->targets.desktop || !cfg->targets.mobile;
      mobile = cfg->targets.mobile;
    }
    TAVIK_TRY_ASSIGN(auto targets, unasked.ask("--desktop / --mobile", project::Targets{desktop, mobile},
                                               [&] { return prompt::askTargets(desktop, mobile); }));
    a.targetDesktop = targets.desktop;
    a.targetMobile = targets.mobile;
  }

  // 8. Framework and language: what an existing project already uses wins
  // over a lone --framework or --language, and other flags are refused.
  if (meta && !meta->project.framework.empty()) {
    TAVIK_TRY(checkSameFramework(f, frameworkNamed(meta->project.framework),
                                 languageNamed(meta->project.language)));
  }
  std::optional<std::pair<project::Framework, project::Language>> detected;
  if (!f.framework.empty() && !f.language.empty()) {
    a.framework = frameworkNamed(f.framework);
    a.language = languageNamed(f.language);
  } else if (meta && !meta->project.framework.empty()) {
    a.framework = frameworkNamed(meta->project.framework);
    a.language = languageNamed(meta->project.language);
  } else if (detected = project::detectFromPackageJson(currentDir); detected) {
    std::tie(a.framework, a.language) = *detected;
  } else {
    if (!f.framework.empty()) {
      a.framework = frameworkNamed(f.framework);
    } else {
      TAVIK_TRY_ASSIGN(auto framework, unasked.ask("-f/--framework", project::Framework::kVanilla,
                                                   [] { return prompt::askFrameworkExcept(std::nullopt); }));
      a.framework = framework;
    }
    if (!f.language.empty()) {
      a.language = languageNamed(f.language);
    } else {
      TAVIK_TRY_ASSIGN(auto language,
                       unasked.ask("-l/--language", project::Language::kTypeScript, prompt::askLanguage));
      a.language = language;
    }
  }

  // 9. Package manager, for a new project, and for an existing one whose
  // settings name none (a first run that stopped before writing them): the
  // flag, else its lock file, else the question when its packages are
  // missing, so that they can be installed.
  const std::optional<project::PackageManager> settled =
      hasPackageJson && settings.get() ? project::parsePackageManager(settings.get()->packageManager)
                                       : std::nullopt;
  if (flagPackageManager && (!hasPackageJson || !settled)) {
    a.packageManager = flagPackageManager;
  } else if (hasPackageJson && !settled && hasLockFile(currentDir)) {
    a.packageManager = settings::detectPackageManager(currentDir);
  } else if (!hasPackageJson || (!settled && !sys::exists(currentDir / project::kNodeModulesDir))) {
    TAVIK_TRY_ASSIGN(auto pm, unasked.ask("-m/--package-manager", project::PackageManager::kNpm,
                                          prompt::askPackageManager));
    a.packageManager = pm;
    // Checked as soon as it is chosen, before any further question.
    if (!unasked.noTerminal) TAVIK_TRY(checkPackageManagerFound(pm));
  }
  if (a.packageManager) TAVIK_TRY(checkPackageManagerFound(*a.packageManager));

  // 10. Development domain.
  if (!f.domain.empty()) {
    a.domain = flagDomain;
  } else if (meta && !meta->nimbase.domain.empty()) {
    a.domain = meta->nimbase.domain;
  } else if (const auto& cfg = settings.get(); cfg && !cfg->nimbase.dev.domain.empty()) {
    a.domain = cfg->nimbase.dev.domain;
  } else {
    TAVIK_TRY_ASSIGN(auto domain,
                     unasked.ask("-d/--domain", std::string(), [] { return prompt::askDomain(""); }));
    a.domain = domain;
  }

  // 11. Credentials, only with a domain.
  if (a.domain.empty()) return a;
  if (!f.username.empty() && !f.password.empty()) {
    a.username = f.username;
    a.password = f.password;
    return a;
  }
  if (auto env = settings::loadEnv(currentDir); env && settings::hasAuth(*env)) {
    a.username = env->username;
    a.password = env->password;
    a.passwordFromEnvironment = true;
    return a;
  }
  if (!f.username.empty()) {
    a.username = f.username;
  } else {
    TAVIK_TRY_ASSIGN(auto username, unasked.ask("-u/--username", std::string(), prompt::askUsername));
    a.username = username;
  }
  if (!f.password.empty()) {
    a.password = f.password;
  } else {
    TAVIK_TRY_ASSIGN(auto password, unasked.ask("-p/--password", std::string(), prompt::askPassword));
    a.password = password;
  }
  return a;
}

}  // namespace

sys::Result<project::InitAnswers> collectAnswers(const fs::path& currentDir, const InitFlags& f,
                                                 const std::string& nameArg) {
  const sys::Status terminal = term::checkTerminal();
  Unasked unasked{!terminal, {}};
  TAVIK_TRY_ASSIGN(auto answers, gatherAnswers(currentDir, f, nameArg, unasked));
  if (unasked.flags.empty()) return answers;
  return sys::fail(sys::withHint(
      terminal.error(),
      fmt::format("端末なしで実行するには次のフラグも指定してください: {}", fmt::join(unasked.flags, ", "))));
}

}  // namespace tavik::commands
