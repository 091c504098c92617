#pragma once
// Saving the project settings from a command: the save, then its warning on
// the console.

#include <filesystem>

#include "config/config.hpp"
#include "sys/error.hpp"

namespace tavik::cli {

// config::save, then the warning it returns (if any) as a warning line.
sys::Status saveSettings(const config::Config& settings, const std::filesystem::path& root);

}  // namespace tavik::cli
