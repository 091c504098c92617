/*
 * Turns the project manifest into the production manifest. A preview build prefixes the ja and en
 * names, each screen section is rebuilt from fixed paths for the configured targets, and the
 * config section is replaced by fixed page paths plus any required_params carried over. Style
 * sheets are listed only when the file is already in dist/plugin, so the layout step must run
 * first. generateProdManifest reads, decodes, transforms and writes the result atomically.
 */
#include "plugin/builder.hpp"

#include "formats/json_reader.hpp"
#include "project/manifest_file.hpp"
#include "project/paths.hpp"
#include "sys/files/files.hpp"
#include "sys/try.hpp"

namespace tavik::plugin {
namespace {

using json = nlohmann::json;

// A screen section ("desktop" or "mobile") of the production manifest.
json screenSection(const std::string& screen, const fs::path& pluginDir) {
  // The js entry is always listed; only the css file is checked on disk.
  json section = json::object();
  section["js"] = json::array({"js/" + screen + ".js"});
  if (sys::exists(pluginDir / "css" / (screen + ".css"))) {
    section["css"] = json::array({"css/" + screen + ".css"});
  }
  return section;
}

void prefixName(json& name, const char* language, const std::string& prefix) {
  auto it = name.find(language);
  // A missing or non-string name for that language is left unchanged.
  if (it != name.end() && it->is_string()) *it = prefix + it->get<std::string>();
}

}  // namespace

sys::Result<json> prodManifest(json manifest, bool preMode, const project::Targets& targets,
                               const fs::path& pluginDir) {
  if (!manifest.is_object()) return sys::fail("manifest.json is not a JSON object");

  if (preMode) {
    auto name = manifest.find("name");
    // A name given as a plain string rather than an object per language gets no prefix.
    if (name != manifest.end() && name->is_object()) {
      prefixName(*name, "ja", "[開発] ");
      prefixName(*name, "en", "[DEV] ");
    }
  }

  if (targets.desktop) {
    manifest["desktop"] = screenSection("desktop", pluginDir);
  } else {
    // An existing section for an unconfigured target is dropped, so the output names only the
    // screens that were built.
    manifest.erase("desktop");
  }
  if (targets.mobile) {
    manifest["mobile"] = screenSection("mobile", pluginDir);
  } else {
    manifest.erase("mobile");
  }

  // required_params lives inside config; a project manifest may still carry
  // it at the top level. A null counts as absent.
  json requiredParams;
  auto config = manifest.find("config");
  if (config != manifest.end() && config->is_object()) {
    if (auto inner = config->find("required_params"); inner != config->end()) requiredParams = *inner;
  }
  if (requiredParams.is_null()) {
    if (auto top = manifest.find("required_params"); top != manifest.end()) requiredParams = *top;
  }
  // Removed whether or not it was used, so the top-level key never reaches the package.
  manifest.erase("required_params");

  json newConfig = json::object();
  newConfig["html"] = "html/config.html";
  newConfig["js"] = json::array({"js/config.js"});
  if (sys::exists(pluginDir / "css" / "config.css")) newConfig["css"] = json::array({"css/config.css"});
  if (!requiredParams.is_null()) newConfig["required_params"] = std::move(requiredParams);
  // Any other keys the project put in config are discarded; for example, a config holding "foo"
  // and required_params ["a"] becomes html, js, an optional css and required_params ["a"].
  manifest["config"] = std::move(newConfig);
  return manifest;
}

sys::Status generateProdManifest(const fs::path& projectDir, bool preMode, const project::Targets& targets) {
  TAVIK_TRY_ASSIGN(auto text, sys::readFile(projectDir / project::kManifestFile, sys::kMaxProjectFileBytes));
  TAVIK_TRY_ASSIGN(auto document, project::decodeManifest(text));
  const fs::path pluginDir = projectDir / project::kDistPluginDir;
  TAVIK_TRY_ASSIGN(auto manifest, prodManifest(std::move(document), preMode, targets, pluginDir));
  return sys::writeFileAtomic(pluginDir / "manifest.json", project::marshalManifestJson(manifest), 0644);
}

}  // namespace tavik::plugin
