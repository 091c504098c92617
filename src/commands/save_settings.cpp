#include "commands/save_settings.hpp"

#include <fmt/format.h>

#include "generator/loader_meta.hpp"
#include "project/package_manager.hpp"
#include "project/paths.hpp"
#include "prompt/questions.hpp"
#include "settings/dotenv_edit.hpp"
#include "settings/env.hpp"
#include "sys/files/file_status.hpp"
#include "sys/try.hpp"
#include "ui/console.hpp"

namespace tavik::commands {
namespace {

// Every password the record holds now counts as kept outside the store.
void markOffered(settings::Config& settings) {
  auto mark = [](settings::AuthConfig& auth) {
    if (!auth.password.empty()) auth.passwordFromEnvironment = true;
  };
  mark(settings.nimbase.dev.auth);
  for (auto& prod : settings.nimbase.prod) mark(prod.auth);
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

std::string names(const settings::DotenvVariables& variables) {
  std::string out;
  for (const auto& variable : variables) {
    if (!out.empty()) out += ", ";
    out += variable.first;
  }
  return out;
}

}  // namespace

sys::Status saveSettings(settings::Config& settings, const std::filesystem::path& root,
                         std::optional<bool> keepInDotenv) {
  TAVIK_TRY_ASSIGN(const settings::SaveOutcome saved, settings::save(settings, root));
  if (saved.warning.empty()) return {};
  if (saved.unsaved.empty()) {
    ui::warn(saved.warning);
    return {};
  }
  // Never a file git tracks: .gitignore would not keep it out of a commit.
  auto file = settings::dotenvFileForSecrets(root);
  if (!file) {
    ui::warn(fmt::format("パスワードをファイルに保存できません: {}", file.error().text()));
    ui::warn(saved.warning);
    return {};
  }
  auto keep = keepInDotenv ? sys::Result<bool>(*keepInDotenv) : prompt::askKeepPasswordInDotenv(*file);
  if (!keep) {
    // Without a terminal nothing is asked: the warning says where the
    // passwords can be given.
    if (!keep.error().is(sys::ErrorKind::kNotATerminal)) return sys::fail(keep.error());
    ui::warn(saved.warning);
    return {};
  }
  markOffered(settings);
  if (!*keep) {
    ui::warn(saved.warning);
    return {};
  }
  // A value .env already holds for the name (an earlier, perhaps mistyped
  // password) is replaced only when the user agrees: .env wins over the
  // settings, so keeping it would make every later run use the old one.
  const auto conflicts = settings::dotenvConflicts(root, saved.unsaved);
  if (!conflicts.empty() && !keepInDotenv) {
    TAVIK_TRY_ASSIGN(
        const bool replace,
        prompt::askConfirm(fmt::format("{} の {} を新しい値で置き換えますか?", *file, joined(conflicts)),
                           true));
    if (!replace) {
      ui::warn(fmt::format("{} の {} は前の値のままです。{} を直すまで、コマンドはその値を使います", *file,
                           joined(conflicts), *file));
      return {};
    }
  }
  auto written = conflicts.empty() || keepInDotenv ? settings::addToDotenv(root, saved.unsaved)
                                                   : settings::replaceInDotenv(root, saved.unsaved);
  if (!written) {
    ui::warn(fmt::format("パスワードを {} に保存できませんでした: {}", *file, written.error().text()));
    ui::warn(saved.warning);
    return {};
  }
  ui::success(fmt::format("パスワードを {} に保存しました ({})", *written, names(saved.unsaved)));
  return {};
}

sys::Result<settings::Config> loadOrRecreateSettings(const std::filesystem::path& root) {
  auto loaded = settings::load(root);
  if (loaded) return loaded;
  if (!loaded.error().is(sys::ErrorKind::kNotFound) || sys::isMissing(root / project::kManifestFile)) {
    return sys::fail(settings::loadFailure(loaded.error(), root));
  }
  auto meta = generator::loadLoaderMeta(root);
  if (!meta) return sys::fail(settings::loadFailure(loaded.error(), root));
  settings::Config made;
  made.schemaVersion = settings::kCurrentSchemaVersion;
  made.nimbase.dev.domain = meta->nimbase.domain;
  made.dev.origin = meta->dev.origin.empty() ? generator::kDevOrigin : meta->dev.origin;
  made.dev.entry = {meta->entries.main, meta->entries.config};
  made.targets = meta->targets;
  made.packageManager = project::name(settings::detectPackageManager(root));
  ui::info(fmt::format("{} がないため {} から作成します", project::kConfigFile, project::kLoaderMetaFile));
  TAVIK_TRY(saveSettings(made, root));
  return made;
}

}  // namespace tavik::commands
