#pragma once
// Where a command finds its project: as git and npm do, the nearest folder
// upwards from the working directory that holds the project's settings file
// or its manifest.

#include <filesystem>

namespace tavik::project {

// `start` itself or its nearest ancestor holding `.tavik/config.json` or
// `.tavik/manifest.json`;
// `start` when none does (the command then reports the missing project there).
std::filesystem::path findProjectRoot(const std::filesystem::path& start);

}  // namespace tavik::project
