#pragma once
// The project manifest as the build and deploy commands handle it: a generic
// JSON object, so keys this tool does not know survive a rewrite.

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "sys/error.hpp"

namespace tavik::cli {

// Reads and decodes <project>/.tavik/manifest.json (a JSON object).
sys::Result<nlohmann::json> loadBuildManifest(const std::filesystem::path& projectDir);
// Replaces <project>/.tavik/manifest.json through the ordered manifest writer.
sys::Status saveBuildManifest(const std::filesystem::path& projectDir, const nlohmann::json& manifest);
// `version` in its default text form: a text as it stands, a number as a
// number; empty when absent or null.
std::string manifestVersionText(const nlohmann::json& manifest);

}  // namespace tavik::cli
