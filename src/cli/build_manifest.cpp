/*
 * Reads and writes the project manifest at config::kManifestFile under the project directory,
 * keeping it as generic JSON. Reads decode through plugin::decodeManifest, and writes serialize
 * through generator::MarshalManifestJSON and go through writeFileAtomic with mode 0644.
 */
#include "cli/build_manifest.hpp"

#include <fmt/format.h>

#include "config/project_tree.hpp"
#include "generator/manifest.hpp"
#include "plugin/builder.hpp"
#include "sys/files.hpp"

namespace tavik::cli {

sys::Result<nlohmann::json> loadBuildManifest(const std::filesystem::path& projectDir) {
  auto text = sys::readFile(projectDir / config::kManifestFile);
  if (!text) return sys::fail(text.error());
  return plugin::decodeManifest(*text);
}

sys::Status saveBuildManifest(const std::filesystem::path& projectDir, const nlohmann::json& manifest) {
  return sys::writeFileAtomic(projectDir / config::kManifestFile, generator::MarshalManifestJSON(manifest),
                              0644);
}

std::string manifestVersionText(const nlohmann::json& manifest) {
  auto it = manifest.find("version");
  if (it == manifest.end() || it->is_null()) return "";
  if (it->is_string()) return it->get<std::string>();
  // Shortest round-trip form, so 2.0 reads "2" as the number it is.
  if (it->is_number_float()) return fmt::format("{}", it->get<double>());
  // Integers and other non-text values use their JSON text, so 3 reads 3 and true reads true.
  return it->dump();
}

}  // namespace tavik::cli
