/*
 * Builds the first plug-in manifest of a new project from the init answers and writes it into the
 * project's .tavik folder. manifestText fills in names and descriptions, falling back to the
 * project name, and assembles an ordered JSON object whose keys keep insertion order before
 * handing it to the JSON writer. generateManifest makes the folder first and then writes that text
 * atomically.
 */
#include "generator/manifest.hpp"

#include "formats/json_writer.hpp"
#include "project/paths.hpp"
#include "sys/files/files.hpp"

namespace tavik::generator {
namespace {

// A localised pair; an empty text is left out.
nlohmann::ordered_json localizable(const std::string& ja, const std::string& en) {
  // Starts as an empty object, so when both texts are empty the key still holds {} rather than
  // null.
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  if (!ja.empty()) o["ja"] = ja;
  if (!en.empty()) o["en"] = en;
  return o;
}

nlohmann::ordered_json target(const std::string& js, const std::string& css) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  // Each target lists exactly one script and one stylesheet.
  o["js"] = nlohmann::ordered_json::array({js});
  o["css"] = nlohmann::ordered_json::array({css});
  return o;
}

}  // namespace

std::string manifestText(const project::InitAnswers& answers) {
  // The fallbacks chain. With project name "foo" and no Japanese name or description, name.ja
  // becomes "foo" and description.ja becomes "foo プラグイン".
  const std::string nameJa = answers.pluginNameJa.empty() ? answers.projectName : answers.pluginNameJa;
  const std::string nameEn = answers.pluginNameEn.empty() ? answers.projectName : answers.pluginNameEn;
  const std::string descJa = answers.descriptionJa.empty() ? nameJa + " プラグイン" : answers.descriptionJa;
  const std::string descEn = answers.descriptionEn.empty() ? nameEn + " plugin" : answers.descriptionEn;

  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  doc["version"] = "1.0.0";
  doc["manifest_version"] = 1;
  doc["type"] = "APP";
  doc["icon"] = "icon.png";
  doc["name"] = localizable(nameJa, nameEn);
  doc["description"] = localizable(descJa, descEn);
  nlohmann::ordered_json config = nlohmann::ordered_json::object();
  config["html"] = "html/config.html";
  config["js"] = nlohmann::ordered_json::array({"js/config.js"});
  config["css"] = nlohmann::ordered_json::array({"css/config.css"});
  doc["config"] = std::move(config);
  // A target left off in the answers gets no key at all, so a desktop-only project has no "mobile"
  // entry.
  if (answers.targetDesktop) doc["desktop"] = target("js/desktop.js", "css/desktop.css");
  if (answers.targetMobile) doc["mobile"] = target("js/mobile.js", "css/mobile.css");

  return formats::writeJson(doc);
}

sys::Status generateManifest(const std::filesystem::path& projectDir, const project::InitAnswers& answers) {
  // The folder must exist before the atomic write. A failed creation is returned as it stands and
  // nothing is written.
  if (auto made = sys::makeDirs(projectDir / project::kTavikDir); !made) return made;
  return sys::writeFileAtomic(projectDir / project::kManifestFile, manifestText(answers));
}

}  // namespace tavik::generator
