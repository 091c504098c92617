#include <fmt/format.h>

#include "commands/config/config_actions.hpp"
#include "commands/handlers.hpp"
#include "commands/save_settings.hpp"
#include "project/lock.hpp"
#include "prompt/config_questions.hpp"
#include "sys/try.hpp"
#include "ui/console.hpp"
#include "ui/styles.hpp"

namespace tavik::commands {
namespace {

using prompt::ConfigAction;

// Runs one menu action. A changing action works on a copy of the settings,
// which replaces them and is saved only when the action succeeds, so an
// aborted action leaves nothing behind, on disk or for a later save. The
// project lock that an action takes is held until the settings are saved.
sys::Status runAction(ConfigAction action, const fs::path& root, settings::Config& settings) {
  sys::FileLock lock;
  auto changing = [&](auto&& edit) -> sys::Status {
    settings::Config copy = settings;
    TAVIK_TRY(edit(copy));
    TAVIK_TRY(lockForWriting(root, lock));
    settings = std::move(copy);
    return saveSettings(settings, root);
  };
  switch (action) {
    case ConfigAction::kView:
      showCurrentConfig(settings, root);
      return {};
    case ConfigAction::kManifest:
      return editManifest(root, lock);
    case ConfigAction::kRequiredParams:
      return editRequiredParams(root, lock);
    case ConfigAction::kDev:
      return changing([](settings::Config& c) { return editDevConfig(c); });
    case ConfigAction::kProd:
      return changing([](settings::Config& c) { return manageProdConfig(c); });
    case ConfigAction::kTargets:
      return changing([&](settings::Config& c) { return editTargets(root, c, lock); });
    case ConfigAction::kFramework:
      return changing([&](settings::Config& c) { return switchFramework(root, c, lock); });
    case ConfigAction::kEntry:
      return changing([&](settings::Config& c) { return editEntryPoints(root, c); });
    case ConfigAction::kExit:
      return {};
  }
  return {};
}

}  // namespace

sys::Status lockForWriting(const fs::path& root, sys::FileLock& lock) {
  if (lock.held()) return {};
  TAVIK_TRY_ASSIGN(lock, project::lockProject(root));
  return {};
}

void clearScreen() { ui::print("\x1b[H\x1b[2J"); }

void showHeading(const std::string& heading) {
  clearScreen();
  ui::println(ui::render(ui::kInfoStyle, heading));
  ui::println();
}

sys::Status runConfig(const fs::path& root) {
  auto loaded = loadOrRecreateSettings(root);
  if (!loaded) return sys::fail(loaded.error());
  settings::Config settings = std::move(*loaded);

  // After an action the menu comes below what the action said (its result,
  // its warnings): only the first menu starts on a clear screen.
  for (bool first = true;; first = false) {
    if (first) {
      clearScreen();
    } else {
      ui::println();
    }
    ui::println(ui::render(ui::kInfoStyle, "設定メニュー"));
    ui::println();
    auto action = prompt::askConfigAction();
    if (!action) {
      if (action.error().is(sys::ErrorKind::kAborted)) return {};
      return sys::fail(action.error());
    }
    if (*action == ConfigAction::kExit) {
      ui::println();
      ui::println("設定を終了します。");
      return {};
    }
    auto done = runAction(*action, root, settings);
    if (!done && !done.error().is(sys::ErrorKind::kAborted)) return done;
  }
}

}  // namespace tavik::commands
