/*
 * Reads, decodes and writes .tavik/manifest.json as a generic JSON object. loadManifest reads at
 * most the project file cap and hands the text to decodeManifest. saveManifest writes atomically
 * through marshalManifestJson, which writes the keys of kTopLevelOrder first and every other key
 * after them. valueText and memberText turn single values into display text.
 */
#include "project/manifest_file.hpp"

#include <array>

#include <fmt/format.h>

#include "formats/json_reader.hpp"
#include "formats/json_writer.hpp"
#include "project/paths.hpp"
#include "sys/files/files.hpp"
#include "sys/try.hpp"

namespace tavik::project {
namespace {

// Keys missing from a document are skipped, not written as null.
constexpr std::array<std::string_view, 10> kTopLevelOrder = {
    "version",     "manifest_version", "type",   "icon",    "name",
    "description", "homepage_url",     "config", "desktop", "mobile",
};

bool listed(std::span<const std::string_view> keys, std::string_view key) {
  for (auto k : keys) {
    if (k == key) return true;
  }
  return false;
}

}  // namespace

sys::Result<nlohmann::json> decodeManifest(std::string_view text) {
  auto document = formats::parseJson(text, project::kManifestFile);
  // A syntax error becomes the text given by jsonErrorText.
  if (!document) return sys::fail(formats::jsonErrorText(document.error()));
  // Valid JSON that is not an object, such as an array or a bare number, is refused here.
  if (!document->is_object()) return sys::fail("json: the manifest is not a JSON object");
  return document;
}

sys::Result<nlohmann::json> loadManifest(const std::filesystem::path& projectDir) {
  TAVIK_TRY_ASSIGN(auto text, sys::readFile(projectDir / project::kManifestFile, sys::kMaxProjectFileBytes));
  return decodeManifest(text);
}

sys::Status saveManifest(const std::filesystem::path& projectDir, const nlohmann::json& manifest) {
  return sys::writeFileAtomic(projectDir / project::kManifestFile, marshalManifestJson(manifest), 0644);
}

std::string valueText(const nlohmann::json& value) {
  if (value.is_null()) return "";
  if (value.is_string()) return value.get<std::string>();
  // Shortest round-trip form, so 2.0 reads "2" as the number it is.
  if (value.is_number_float()) return fmt::format("{}", value.get<double>());
  // Integers, booleans, arrays and objects go through dump, so true gives "true" and [1,2] gives
  // "[1,2]".
  return value.dump();
}

std::string memberText(const nlohmann::json& object, const std::string& key) {
  if (!object.is_object()) return "";
  auto it = object.find(key);
  return it == object.end() ? "" : valueText(*it);
}

std::string marshalManifestJson(const nlohmann::json& document) {
  return marshalManifestInOrder(document, kTopLevelOrder);
}

std::string marshalManifestInOrder(const nlohmann::json& document,
                                   std::span<const std::string_view> firstKeys) {
  // A document that is not an object is written as it is, without any key ordering.
  if (!document.is_object()) return formats::writeJson(document);
  std::string out = "{\n";
  bool first = true;
  // Each member after the first is preceded by ",\n", so the last member has no trailing comma.
  auto member = [&](const std::string& key, const nlohmann::json& value) {
    if (!first) out += ",\n";
    first = false;
    out += "  ";
    out += formats::jsonQuote(key);
    out += ": ";
    out += formats::writeJson(value, "  ");
  };
  // First pass: the listed keys in firstKeys order. The second pass adds the rest in
  // nlohmann::json's own key order, which is sorted by key.
  for (auto key : firstKeys) {
    auto it = document.find(std::string(key));
    if (it != document.end()) member(it.key(), it.value());
  }
  for (auto it = document.begin(); it != document.end(); ++it) {
    if (!listed(firstKeys, it.key())) member(it.key(), it.value());
  }
  out += "\n}";
  return out;
}

}  // namespace tavik::project
