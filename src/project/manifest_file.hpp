#pragma once
// The project manifest .tavik/manifest.json: its decoder, its ordered writer
// and the reading and saving the commands share. It is handled as a generic
// JSON object, so keys this tool does not know survive a rewrite.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "sys/error.hpp"

namespace tavik::project {

// Decodes a manifest text as a generic JSON object (anything else is an error).
sys::Result<nlohmann::json> decodeManifest(std::string_view text);

// The manifest text: the known top-level keys in their fixed order, then every
// other top-level key; nested objects with sorted keys; two-space layout; no
// final line break.
std::string marshalManifestJson(const nlohmann::json& document);

// The same layout with `firstKeys` (those present) first, in that order, then
// every other top-level key.
std::string marshalManifestInOrder(const nlohmann::json& document,
                                   std::span<const std::string_view> firstKeys);

// Reads and decodes <project>/.tavik/manifest.json (a JSON object); the read
// or decode error unchanged.
sys::Result<nlohmann::json> loadManifest(const std::filesystem::path& projectDir);
// Replaces <project>/.tavik/manifest.json atomically through the ordered
// manifest writer (mode 0644). Does not create the .tavik folder.
sys::Status saveManifest(const std::filesystem::path& projectDir, const nlohmann::json& manifest);

// A value in its default text form: a text as it stands, a number in its
// shortest form (1, 1.5), true/false; empty for null. Arrays and objects
// give their JSON text.
std::string valueText(const nlohmann::json& value);
// valueText of a member; empty when the member is missing (or `object` is no
// object).
std::string memberText(const nlohmann::json& object, const std::string& key);
// `version` in its default text form.
inline std::string manifestVersionText(const nlohmann::json& manifest) {
  return memberText(manifest, "version");
}

}  // namespace tavik::project
