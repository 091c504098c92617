#pragma once
// Saving the project settings from a command: the save, then its warning on
// the console, and where no credential store took the passwords, on a
// terminal, the offer to keep them in the project's .env.

#include <filesystem>
#include <optional>

#include "settings/config.hpp"
#include "sys/error.hpp"

namespace tavik::commands {

// settings::save, then what became of the passwords it could not remember.
// On a terminal the user is asked whether to keep them in .env (0600,
// git-ignored); after that question they count as kept outside the store, so
// a later save of the same record neither remembers nor offers them again.
// Without a terminal nothing is asked and the warning names the variables.
// Fails only when the save fails or the user aborts the question.
// `keepInDotenv`: the answer to that question when it was asked earlier.
sys::Status saveSettings(settings::Config& settings, const std::filesystem::path& root,
                         std::optional<bool> keepInDotenv = std::nullopt);

// The project's settings. In a clone whose settings file was never
// committed, the development settings are made again from the committed
// loader metadata (domain, origin, entries, screens) and saved, with a line
// that says so; user names and production environments are asked or added
// later. Any other failure is the settings' load failure.
sys::Result<settings::Config> loadOrRecreateSettings(const std::filesystem::path& root);

}  // namespace tavik::commands
