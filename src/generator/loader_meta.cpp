/*
 * Serializes and parses loader.meta.json and formats local timestamps for it. marshalLoaderMeta
 * builds an ordered_json, so keys come out in the order they are assigned. parseLoaderMeta
 * requires only that the top level is an object: a missing or wrongly typed member leaves that
 * LoaderMeta field at its default. loadLoaderMeta reads the file with a size limit before parsing
 * it.
 */
#include "generator/loader_meta.hpp"

#include <ctime>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "formats/json_reader.hpp"
#include "formats/json_writer.hpp"
#include "project/paths.hpp"
#include "sys/files/files.hpp"
#include "sys/host/local_time.hpp"
#include "sys/try.hpp"

namespace tavik::generator {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Reads a member when it has the expected type; anything else keeps the default.
void readText(const json& object, const char* key, std::string& out) {
  if (object.is_object()) {
    auto it = object.find(key);
    if (it != object.end() && it->is_string()) out = it->get<std::string>();
  }
}
void readBool(const json& object, const char* key, bool& out) {
  if (object.is_object()) {
    auto it = object.find(key);
    if (it != object.end() && it->is_boolean()) out = it->get<bool>();
  }
}
// A missing member, or a non-object, yields a static null, so the chained reads below never throw.
// The static keeps the returned reference valid.
const json& member(const json& object, const char* key) {
  static const json kNone;
  if (!object.is_object()) return kNone;
  auto it = object.find(key);
  return it == object.end() ? kNone : *it;
}

}  // namespace

std::string marshalLoaderMeta(const LoaderMeta& meta) {
  // The assignment order below is the key order in the file.
  ordered_json doc;
  doc["schemaVersion"] = meta.schemaVersion;
  doc["tavikVersion"] = meta.tavikVersion;
  doc["generatedAt"] = meta.generatedAt;
  doc["dev"] = ordered_json{{"origin", meta.dev.origin}};
  ordered_json project;
  project["name"] = meta.project.name;
  project["framework"] = meta.project.framework;
  project["language"] = meta.project.language;
  doc["project"] = project;
  ordered_json targets;
  targets["desktop"] = meta.targets.desktop;
  targets["mobile"] = meta.targets.mobile;
  doc["targets"] = targets;
  ordered_json entries;
  entries["main"] = meta.entries.main;
  entries["config"] = meta.entries.config;
  doc["entries"] = entries;
  doc["nimbase"] = ordered_json{{"domain", meta.nimbase.domain}};
  ordered_json ids;
  ids["dev"] = meta.pluginIds.dev;
  ids["prod"] = meta.pluginIds.prod;
  doc["pluginIds"] = ids;
  ordered_json files;
  files["loaderZipPath"] = meta.files.loaderZipPath;
  files["loaderZipSha256"] = meta.files.loaderZipSha256;
  files["devKeyPath"] = meta.files.devKeyPath;
  files["prodKeyPath"] = meta.files.prodKeyPath;
  files["certKeyPath"] = meta.files.certKeyPath;
  files["certCertPath"] = meta.files.certCertPath;
  doc["files"] = files;
  return formats::writeJson(doc);
}

sys::Result<LoaderMeta> parseLoaderMeta(const std::string& text) {
  // A JSON syntax error is returned as it is.
  TAVIK_TRY_ASSIGN(const json doc, formats::parseJson(text, project::kLoaderMetaFile));
  if (!doc.is_object()) {
    return sys::fail("loader.meta.json is not a JSON object");
  }
  LoaderMeta meta;
  // Only an integer is taken, so 1.0 leaves the default.
  if (auto it = doc.find("schemaVersion"); it != doc.end() && it->is_number_integer()) {
    meta.schemaVersion = it->get<std::int64_t>();
  }
  readText(doc, "tavikVersion", meta.tavikVersion);
  readText(doc, "generatedAt", meta.generatedAt);
  readText(member(doc, "dev"), "origin", meta.dev.origin);
  const json& project = member(doc, "project");
  readText(project, "name", meta.project.name);
  readText(project, "framework", meta.project.framework);
  readText(project, "language", meta.project.language);
  readBool(member(doc, "targets"), "desktop", meta.targets.desktop);
  readBool(member(doc, "targets"), "mobile", meta.targets.mobile);
  readText(member(doc, "entries"), "main", meta.entries.main);
  readText(member(doc, "entries"), "config", meta.entries.config);
  readText(member(doc, "nimbase"), "domain", meta.nimbase.domain);
  readText(member(doc, "pluginIds"), "dev", meta.pluginIds.dev);
  readText(member(doc, "pluginIds"), "prod", meta.pluginIds.prod);
  const json& files = member(doc, "files");
  readText(files, "loaderZipPath", meta.files.loaderZipPath);
  readText(files, "loaderZipSha256", meta.files.loaderZipSha256);
  readText(files, "devKeyPath", meta.files.devKeyPath);
  readText(files, "prodKeyPath", meta.files.prodKeyPath);
  readText(files, "certKeyPath", meta.files.certKeyPath);
  readText(files, "certCertPath", meta.files.certCertPath);
  return meta;
}

sys::Result<LoaderMeta> loadLoaderMeta(const std::filesystem::path& projectDir) {
  TAVIK_TRY_ASSIGN(const std::string text,
                   sys::readFile(projectDir / project::kLoaderMetaFile, sys::kMaxProjectFileBytes));
  return parseLoaderMeta(text);
}

std::string formatRfc3339Local(std::chrono::system_clock::time_point moment) {
  using namespace std::chrono;
  const auto sinceEpoch = moment.time_since_epoch();
  auto secs = duration_cast<seconds>(sinceEpoch);
  // This is the part of the moment below one second.
  auto nanos = duration_cast<nanoseconds>(sinceEpoch - secs).count();
  // For example, -1.5 s gives secs -1 and nanos -500000000, which become secs -2 and nanos
  // 500000000.
  if (nanos < 0) {  // moments before 1970: borrow one second
    secs -= seconds(1);
    nanos += 1'000'000'000;
  }
  const std::time_t t = static_cast<std::time_t>(secs.count());
  const sys::LocalTime localTime = sys::localTime(t);
  const std::tm& local = localTime.fields;

  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1,
                                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  if (nanos != 0) {
    std::string digits = fmt::format("{:09}", nanos);
    // Trailing zeros are trimmed, so 120000000 nanoseconds becomes ".12".
    digits.erase(digits.find_last_not_of('0') + 1);
    out += '.';
    out += digits;
  }
  const long offset = localTime.utcOffsetSeconds;
  // A zero offset is written as Z, not +00:00.
  if (offset == 0) {
    out += 'Z';
  } else {
    // Seconds beyond whole minutes are dropped. For example, 32400 gives "+09:00" and -16200 gives
    // "-04:30".
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    out += fmt::format("{}{:02}:{:02}", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  }
  return out;
}

}  // namespace tavik::generator
