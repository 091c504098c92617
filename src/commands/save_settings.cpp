#include "commands/save_settings.hpp"

#include "ui/console.hpp"

namespace tavik::commands {

sys::Status saveSettings(const settings::Config& settings, const std::filesystem::path& root) {
  auto saved = settings::save(settings, root);
  if (!saved) return sys::fail(saved.error());
  if (!saved->warning.empty()) ui::warn(saved->warning);
  return {};
}

}  // namespace tavik::commands
