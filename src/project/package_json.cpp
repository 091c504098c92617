/*
 * Reads package.json under the project file cap and changes it in two styles. Text edits
 * (rewritePackageJson, replaceVersionFields) leave every other byte as it was. addToPackageJson
 * parses the file into an ordered_json, which keeps key order, and writes the whole file again.
 * The queries read and parse the file afresh on each call and give an empty answer on any read or
 * parse failure. Every write goes through writeFileAtomic with mode 0644.
 */
#include "project/package_json.hpp"

#include <map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "formats/json_reader.hpp"
#include "formats/json_writer.hpp"
#include "project/paths.hpp"
#include "sys/files/files.hpp"
#include "sys/try.hpp"

namespace tavik::project {
namespace {

namespace fs = std::filesystem;

// The blanks allowed on either side of the colon: space, tab, line feed, carriage return and form
// feed.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

}  // namespace

sys::Result<std::string> readPackageJson(const fs::path& projectDir) {
  return sys::readFile(projectDir / kPackageJsonFile, sys::kMaxProjectFileBytes);
}

sys::Status rewritePackageJson(const fs::path& projectDir,
                               const std::function<std::string(std::string)>& edit) {
  // A read error, a missing file included, is returned before edit is called, and nothing is
  // written.
  TAVIK_TRY_ASSIGN(auto text, readPackageJson(projectDir));
  return sys::writeFileAtomic(projectDir / kPackageJsonFile, edit(std::move(text)), 0644);
}

std::string replaceVersionFields(std::string_view text, std::string_view version) {
  static constexpr std::string_view kKey = "\"version\"";
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    // The quoted key is matched at any depth, so a "version" inside a nested object is replaced
    // too.
    if (text.compare(i, kKey.size(), kKey) == 0) {
      size_t j = i + kKey.size();
      while (j < text.size() && isSpace(text[j])) ++j;
      if (j < text.size() && text[j] == ':') {
        ++j;
        while (j < text.size() && isSpace(text[j])) ++j;
        if (j < text.size() && text[j] == '"') {
          // The old value runs to the next double quote. The key, the blanks and the colon are
          // copied as they were, so `"version" : "1.0.0"` with version 2.0.0 becomes `"version" :
          // "2.0.0"`.
          size_t close = text.find('"', j + 1);
          if (close != std::string_view::npos) {
            out.append(text.substr(i, j - i));
            out += '"';
            out.append(version);
            out += '"';
            i = close + 1;
            // Scanning resumes after the old closing quote, so the new value is never scanned
            // again.
            continue;
          }
        }
      }
    }
    // Any byte outside a match is copied unchanged, including a "version" followed by a number or
    // by a value with no closing quote.
    out += text[i++];
  }
  return out;
}

sys::Status updatePackageJsonVersion(const fs::path& projectDir, std::string_view version) {
  auto text = readPackageJson(projectDir);
  if (!text) {
    // A project without package.json is not an error; any other read error passes through.
    if (text.error().is(sys::ErrorKind::kNotFound)) return {};
    return sys::fail(text.error());
  }
  return sys::writeFileAtomic(projectDir / kPackageJsonFile, replaceVersionFields(*text, version), 0644);
}

std::vector<std::string> declaredPackages(const fs::path& projectDir, const std::vector<std::string>& names) {
  std::vector<std::string> found;
  auto text = readPackageJson(projectDir);
  if (!text) return found;
  auto parsed = formats::parseJson(*text, kPackageJsonFile);
  // A malformed file, or one that is not an object, gives an empty list rather than an error.
  if (!parsed || !parsed->is_object()) return found;
  const nlohmann::json& doc = *parsed;
  auto declares = [&](const char* section, const std::string& name) {
    auto it = doc.find(section);
    // Only the presence of the key counts; its version range is not looked at.
    return it != doc.end() && it->is_object() && it->contains(name);
  };
  for (const auto& name : names) {
    if (declares("dependencies", name) || declares("devDependencies", name)) found.push_back(name);
  }
  return found;
}

std::string packageJsonName(const fs::path& projectDir) {
  auto text = readPackageJson(projectDir);
  if (!text) return "";
  // Parsed with exceptions off: a malformed file gives a discarded value, which is not an object,
  // so the name is empty.
  const auto doc = nlohmann::json::parse(*text, nullptr, false);
  if (!doc.is_object()) return "";
  auto it = doc.find("name");
  return it != doc.end() && it->is_string() ? it->get<std::string>() : "";
}

std::optional<std::string> packageJsonScript(const fs::path& projectDir, std::string_view name) {
  auto text = readPackageJson(projectDir);
  if (!text) return std::nullopt;
  auto parsed = formats::parseJson(*text, kPackageJsonFile);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto scripts = parsed->find("scripts");
  // A missing "scripts" section, or one that is not an object, gives none.
  if (scripts == parsed->end() || !scripts->is_object()) return std::nullopt;
  auto script = scripts->find(std::string(name));
  if (script == scripts->end() || !script->is_string()) return std::nullopt;
  return script->get<std::string>();
}

sys::Status addToPackageJson(const fs::path& projectDir, const PackageEntries& scripts,
                             const PackageEntries& devDependencies) {
  TAVIK_TRY_ASSIGN(auto text, readPackageJson(projectDir));
  // ordered_json keeps the file's key order, so sections that are not touched keep their layout.
  TAVIK_TRY_ASSIGN(auto doc, formats::parseOrderedJson(text, kPackageJsonFile));
  if (!doc.is_object())
    return sys::fail(fmt::format("{} が JSON オブジェクトではありません", kPackageJsonFile));
  auto add = [&](const char* section, const PackageEntries& entries, bool sorted) -> sys::Status {
    if (entries.empty()) return {};
    // operator[] adds a missing section as null at the end, and it becomes an empty object. The
    // empty-entries check above means a section is never added just to stay empty.
    nlohmann::ordered_json& object = doc[section];
    if (object.is_null()) object = nlohmann::ordered_json::object();
    if (!object.is_object())
      return sys::fail(fmt::format("{} の {} がオブジェクトではありません", kPackageJsonFile, section));
    for (const auto& [name, value] : entries) {
      // An entry already present keeps its value: "vite": "^5" stays even when "^6" is asked for.
      if (!object.contains(name)) object[name] = value;
    }
    if (sorted) {
      // Rebuilding through std::map puts every development dependency, old and new, in ascending
      // byte order of name.
      std::map<std::string, nlohmann::ordered_json> byName;
      for (const auto& item : object.items()) byName.emplace(item.key(), item.value());
      object = nlohmann::ordered_json::object();
      for (auto& [name, value] : byName) object[name] = std::move(value);
    }
    return {};
  };
  // A failure in either section returns before anything is written, so the file stays as it was.
  TAVIK_TRY(add("scripts", scripts, false));
  TAVIK_TRY(add("devDependencies", devDependencies, true));
  std::string out = formats::writeJson(doc);
  // The final line break is kept only when the old text ended with one.
  if (!text.empty() && text.back() == '\n') out += '\n';
  return sys::writeFileAtomic(projectDir / kPackageJsonFile, out, 0644);
}

}  // namespace tavik::project
