#pragma once
// The actions of the settings menu of `tavik config`. Each returns the
// errors of its questions unchanged (the user's abort included), so the menu
// can go back without saving. The actions that change the settings work on
// the record they are given; the menu hands them a copy and keeps it only
// when the action succeeds. An action that writes takes the project lock
// (`lockForWriting`) once its questions are answered, right before its first
// write; the menu holds it until it has saved the settings.

#include <filesystem>
#include <string>
#include <vector>

#include "settings/config.hpp"
#include "sys/error.hpp"
#include "sys/files/file_lock.hpp"

namespace tavik::commands {

namespace fs = std::filesystem;

// Cursor home and erase display.
void clearScreen();
// The screen cleared, then the heading in the info style and an empty line.
void showHeading(const std::string& heading);

// Takes the project lock into `lock` unless it is held already; fails with
// the busy message when another tavik holds it.
sys::Status lockForWriting(const fs::path& root, sys::FileLock& lock);

void showCurrentConfig(const settings::Config& settings, const fs::path& root);

sys::Status editManifest(const fs::path& root, sys::FileLock& lock);
sys::Status editRequiredParams(const fs::path& root, sys::FileLock& lock);
sys::Status editTargets(const fs::path& root, settings::Config& settings, sys::FileLock& lock);
sys::Status editEntryPoints(const fs::path& root, settings::Config& settings);

sys::Status editDevConfig(settings::Config& settings);
sys::Status manageProdConfig(settings::Config& settings);
sys::Status addProdEnv(settings::Config& settings);
sys::Status editProdEnv(settings::Config& settings);
sys::Status deleteProdEnv(settings::Config& settings);

sys::Status switchFramework(const fs::path& root, settings::Config& settings, sys::FileLock& lock);

}  // namespace tavik::commands
