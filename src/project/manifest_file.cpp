#include "project/manifest_file.hpp"

#include <fmt/format.h>

#include "generator/manifest.hpp"
#include "plugin/builder.hpp"
#include "project/paths.hpp"
#include "sys/files.hpp"

namespace tavik::project {

sys::Result<nlohmann::json> loadManifest(const std::filesystem::path& projectDir) {
  auto text = sys::readFile(projectDir / project::kManifestFile, sys::kMaxProjectFileBytes);
  if (!text) return sys::fail(text.error());
  return plugin::decodeManifest(*text);
}

sys::Status saveManifest(const std::filesystem::path& projectDir, const nlohmann::json& manifest) {
  return sys::writeFileAtomic(projectDir / project::kManifestFile, generator::marshalManifestJson(manifest),
                              0644);
}

std::string valueText(const nlohmann::json& value) {
  if (value.is_null()) return "";
  if (value.is_string()) return value.get<std::string>();
  // Shortest round-trip form, so 2.0 reads "2" as the number it is.
  if (value.is_number_float()) return fmt::format("{}", value.get<double>());
  return value.dump();
}

std::string memberText(const nlohmann::json& object, const std::string& key) {
  if (!object.is_object()) return "";
  auto it = object.find(key);
  return it == object.end() ? "" : valueText(*it);
}

}  // namespace tavik::project
