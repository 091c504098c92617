/*
 * Saves settings with config::save; a failure is passed on, and a successful save with a non-empty
 * warning shows it and still succeeds.
 */
#include "cli/save_settings.hpp"

#include "ui/console.hpp"

namespace tavik::cli {

sys::Status saveSettings(const config::Config& settings, const std::filesystem::path& root) {
  auto saved = config::save(settings, root);
  if (!saved) return sys::fail(saved.error());
  if (!saved->warning.empty()) ui::warn(saved->warning);
  return {};
}

}  // namespace tavik::cli
