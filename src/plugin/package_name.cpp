/*
 * Builds the production package's file name from a manifest text. decode reads version and name.en
 * once per call. Each getter turns a failed read or an empty value into its own default, and the
 * two sanitizers keep only characters that cannot form a separator. One manifest member of the
 * wrong type fails the whole decode. For example, a numeric version makes the name fall back to
 * "plugin" as well as the version to "1.0.0".
 */
#include "plugin/package_name.hpp"

#include <nlohmann/json.hpp>

#include "formats/char_filter.hpp"
#include "formats/json_reader.hpp"
#include "project/paths.hpp"

namespace tavik::plugin {
namespace {

// ASCII ranges are spelled out so the result does not depend on the locale or on the sign of char;
// bytes of multibyte UTF-8 characters are never letters here.
bool isAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool isVersionCharacter(char c) { return isAlnum(c) || c == '.' || c == '-' || c == '+' || c == '_'; }

struct NameAndVersion {
  std::string version;
  std::string nameEn;
  bool ok = false;
};

// Reads `version` and `name.en` as texts. Like a typed decoding, a member of
// the wrong JSON type fails the whole read (null leaves a member empty).
NameAndVersion decode(std::string_view text) {
  NameAndVersion r;
  auto parsed = formats::parseJson(text, project::kManifestFile);
  if (!parsed || !parsed->is_object()) return r;
  nlohmann::json& doc = *parsed;
  auto textOf = [](const nlohmann::json& v, std::string& out) {
    if (v.is_null()) return true;
    if (!v.is_string()) return false;
    out = v.get<std::string>();
    return true;
  };
  // A number or object here fails the whole decode, not just this member.
  if (doc.contains("version") && !textOf(doc["version"], r.version)) return r;
  if (doc.contains("name")) {
    const auto& name = doc["name"];
    if (!name.is_null() && !name.is_object()) return r;
    if (name.is_object() && name.contains("en") && !textOf(name["en"], r.nameEn)) return r;
  }
  r.ok = true;
  return r;
}

}  // namespace

std::string sanitizeFilename(std::string_view name) {
  std::string out;
  bool inRun = false;
  // Each run of other characters gives one '_'. For example, "My Plug-in!" becomes "My_Plug_in_",
  // and trimming below leaves "My_Plug_in".
  for (char c : name) {
    if (isAlnum(c)) {
      out += c;
      inRun = false;
    } else if (!inRun) {
      out += '_';
      inRun = true;
    }
  }
  size_t b = out.find_first_not_of('_');
  // A name made only of non-ASCII text, such as Japanese, becomes nothing but '_' and ends up here
  // as "plugin".
  if (b == std::string::npos) return "plugin";
  size_t e = out.find_last_not_of('_');
  return out.substr(b, e - b + 1);
}

std::string getManifestVersion(std::string_view manifestText) {
  auto d = decode(manifestText);
  return d.ok && !d.version.empty() ? d.version : "1.0.0";
}

std::string getManifestNameEn(std::string_view manifestText) {
  auto d = decode(manifestText);
  return d.ok && !d.nameEn.empty() ? d.nameEn : "plugin";
}

std::string versionForFilename(std::string_view version) {
  return formats::replaceOtherCharacters(version, isVersionCharacter, '_');
}

// Name.en "My App" with version "1.2 beta" in pre mode gives "My_App-pre-v1.2_beta.zip".
std::string packageFileName(std::string_view manifestText, bool preMode) {
  return sanitizeFilename(getManifestNameEn(manifestText)) + (preMode ? "-pre" : "-prod") + "-v" +
         versionForFilename(getManifestVersion(manifestText)) + ".zip";
}

}  // namespace tavik::plugin
