#pragma once
// The plug-in manifest: the first copy written for a new project and the
// ordered writer through which every later change is saved.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "project/init_answers.hpp"
#include "sys/error.hpp"

namespace tavik::generator {

// The first manifest of a new project.
std::string manifestText(const project::InitAnswers& answers);

// Writes `.tavik/manifest.json` under `projectDir` (folder created 0755 when
// missing, file 0644), replacing an existing file.
sys::Status generateManifest(const std::filesystem::path& projectDir, const project::InitAnswers& answers);

// The manifest text: the known top-level keys in their fixed order, then every
// other top-level key; nested objects with sorted keys; two-space layout; no
// final line break.
std::string marshalManifestJson(const nlohmann::json& document);

// The same layout with `firstKeys` (those present) first, in that order, then
// every other top-level key.
std::string marshalManifestInOrder(const nlohmann::json& document,
                                   std::span<const std::string_view> firstKeys);

}  // namespace tavik::generator
