#pragma once
// The plug-in manifest: the first copy written for a new project (every
// later change is saved through project/manifest_file).

#include <filesystem>
#include <string>

#include "project/init_answers.hpp"
#include "sys/error.hpp"

namespace tavik::generator {

// The first manifest of a new project.
std::string manifestText(const project::InitAnswers& answers);

// Writes `.tavik/manifest.json` under `projectDir` (folder created 0755 when
// missing, file 0644), replacing an existing file.
sys::Status generateManifest(const std::filesystem::path& projectDir, const project::InitAnswers& answers);

}  // namespace tavik::generator
