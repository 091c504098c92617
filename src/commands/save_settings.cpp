#include "commands/save_settings.hpp"

#include <fmt/format.h>

#include "project/paths.hpp"
#include "prompt/questions.hpp"
#include "settings/env.hpp"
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

std::string names(const settings::DotenvVariables& variables) {
  std::string out;
  for (const auto& variable : variables) {
    if (!out.empty()) out += ", ";
    out += variable.first;
  }
  return out;
}

}  // namespace

sys::Status saveSettings(settings::Config& settings, const std::filesystem::path& root) {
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
  auto keep = prompt::askKeepPasswordInDotenv(*file);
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
  auto written = settings::addToDotenv(root, saved.unsaved);
  if (!written) {
    ui::warn(fmt::format("パスワードを {} に保存できませんでした: {}", *file, written.error().text()));
    ui::warn(saved.warning);
    return {};
  }
  ui::success(fmt::format("パスワードを {} に保存しました ({})", *written, names(saved.unsaved)));
  return {};
}

}  // namespace tavik::commands
