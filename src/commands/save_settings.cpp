#include "commands/save_settings.hpp"

#include "sys/try.hpp"
#include "ui/console.hpp"

namespace tavik::commands {

sys::Status saveSettings(const settings::Config& settings, const std::filesystem::path& root) {
  TAVIK_TRY_ASSIGN(auto saved, settings::save(settings, root));
  if (!saved.warning.empty()) ui::warn(saved.warning);
  return {};
}

}  // namespace tavik::commands
