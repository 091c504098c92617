#pragma once
// Where the tool keeps what belongs to the user rather than to a project.

#include <filesystem>

#include "sys/error.hpp"

namespace tavik::sys {

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute
// path, else $HOME/.config; on Windows %LOCALAPPDATA%. An error when the
// variables it needs are unset or relative.
Result<std::filesystem::path> userConfigDir();

// The user's home folder ($HOME; %USERPROFILE% on Windows).
Result<std::filesystem::path> homeDir();

// True when the tool runs with the rights of the system's administrator
// (root).
bool runsAsAdministrator();

}  // namespace tavik::sys
