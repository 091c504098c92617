#pragma once
// Saving the project settings from a command: the save, then its warning on
// the console.

#include <filesystem>

#include "settings/config.hpp"
#include "sys/error.hpp"

namespace tavik::commands {

// settings::save, then the warning it returns (if any) as a warning line.
sys::Status saveSettings(const settings::Config& settings, const std::filesystem::path& root);

}  // namespace tavik::commands
