/*
 * Checks a plug-in package and reports the outcome, either as text on the console or as a JSON
 * document for --json. runVerify chooses the file (the argument, else the package
 * findLatestZipFile picks in dist/) and hands it to plugin::verifyPackage. standingOf then adds
 * the package's mode and whether it is the working tree's build, but only when the project's
 * loader metadata loads. Any fault makes the command fail with a count of kind kReported. Without
 * faults the text form prints the verdict line and, unless quiet, the ID, mode, names, version,
 * screens and file sizes.
 */
#include "commands/handlers.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "formats/json_writer.hpp"
#include "generator/loader_meta.hpp"
#include "plugin/build_inputs.hpp"
#include "plugin/verify.hpp"
#include "plugin/zip_files.hpp"
#include "project/paths.hpp"
#include "sys/files/files.hpp"
#include "sys/host/wide.hpp"
#include "sys/try.hpp"
#include "ui/console.hpp"
#include "ui/styles.hpp"

namespace tavik::commands {
namespace {

namespace fs = std::filesystem;
using ui::Basic;

// The file named on the command line, else the newest package in dist/.
sys::Result<fs::path> chooseVerifyFile(const fs::path& projectDir, const std::vector<std::string>& args) {
  if (!args.empty()) {
    const fs::path given = sys::pathFromUtf8(args.front());
    // A relative argument is taken against the project folder, not the current directory; an
    // absolute one is used as given.
    fs::path path = given.is_absolute() ? given : projectDir / given;
    if (!sys::exists(path))
      return sys::fail(fmt::format("指定されたファイルが見つかりません: {}", sys::utf8Of(path)));
    return path;
  }
  const fs::path dist = projectDir / project::kDistDir;
  // An empty name means no package was found there; the error then carries a hint naming both ways
  // on: build one, or name a file.
  const std::string latest = plugin::findLatestZipFile(dist, plugin::findZipFiles(dist));
  if (latest.empty()) {
    return sys::fail(
        sys::withHint(sys::makeError(fmt::format("{} にパッケージがありません", project::kDistDir)),
                      "tavik build でパッケージを作成するか、検証するファイルを指定してください"));
  }
  // The name found is relative to dist/, so it is joined back onto it.
  return dist / sys::pathFromUtf8(latest);
}

// The screens the manifest loads the plug-in on.
std::vector<std::string> targetsOf(const nlohmann::json& manifest) {
  std::vector<std::string> targets;
  // The order is fixed, desktop before mobile. A key counts only when its value is an object, so
  // `"mobile": true` or `"mobile": null` lists nothing.
  for (const char* t : {"desktop", "mobile"}) {
    if (manifest.is_object() && manifest.contains(t) && manifest[t].is_object()) targets.emplace_back(t);
  }
  return targets;
}

// What the package is to the project: its mode from its key and whether it
// is the build of the working tree; both unknown outside a project.
struct Standing {
  // False when the loader metadata could not be loaded; mode and stale then carry no meaning and
  // the JSON writes null for both.
  bool known = false;
  std::string mode;                  // "prod", "pre", or empty for another key
  std::optional<std::string> stale;  // why it is not the working tree's build
};

Standing standingOf(const fs::path& projectDir, const fs::path& package,
                    const plugin::CheckedPackage& checked) {
  // A default Standing (known false) treats the folder as being outside a project.
  if (!generator::loadLoaderMeta(projectDir)) return {};
  return Standing{true, plugin::packageModeOf(projectDir, checked.pluginId),
                  plugin::staleReason(projectDir, package, checked.sha256)};
}

// The outcome as the document of --json.
std::string verifyDocument(const fs::path& package, const plugin::CheckedPackage& checked,
                           const Standing& standing) {
  using Json = nlohmann::ordered_json;
  const nlohmann::json& m = checked.manifest;
  Json files = Json::array();
  // Only each file's size is reported, never its contents.
  for (const auto& [path, bytes] : checked.files) files.push_back({{"path", path}, {"bytes", bytes.size()}});
  Json faults = Json::array();
  for (const auto& f : checked.faults) faults.push_back({{"code", f.code}, {"message", f.message}});
  // Stays JSON null when the manifest has no name object; otherwise only the ja and en members are
  // copied, whatever their JSON type.
  Json name = nullptr;
  if (m.is_object() && m.contains("name") && m["name"].is_object()) {
    name = Json::object();
    for (const char* lang : {"ja", "en"}) {
      if (m["name"].contains(lang)) name[lang] = Json(m["name"][lang]);
    }
  }
  // ordered_json keeps the keys in this order. matchesWorkingTree is null outside a project, else
  // true exactly when no stale reason was given.
  Json doc{{"ok", checked.faults.empty()},
           {"package", sys::utf8Of(package)},
           {"pluginId", checked.pluginId.empty() ? Json(nullptr) : Json(checked.pluginId)},
           {"name", name},
           {"version", m.is_object() && m.contains("version") ? Json(m["version"]) : Json(nullptr)},
           {"targets", targetsOf(m)},
           {"files", files},
           {"faults", faults},
           {"mode", standing.known && !standing.mode.empty() ? Json(standing.mode) : Json(nullptr)},
           {"matchesWorkingTree", standing.known ? Json(!standing.stale) : Json(nullptr)},
           {"staleReason", standing.stale ? Json(*standing.stale) : Json(nullptr)},
           {"moreFaults", checked.moreFaults}};
  return formats::writeJson(doc);
}

// Strings come out unquoted and null as empty; anything else as its JSON text, so a version of 1
// prints "1".
std::string textOf(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "";
  return value.dump();
}

}  // namespace

sys::Status runVerify(const fs::path& projectDir, const std::vector<std::string>& args, bool json) {
  TAVIK_TRY_ASSIGN(const fs::path package, chooseVerifyFile(projectDir, args));
  TAVIK_TRY_ASSIGN(const auto checked, plugin::verifyPackage(projectDir, package));
  const Standing standing = standingOf(projectDir, package, checked);
  // The document is printed before faults are looked at, so it appears on failure as well.
  if (json) ui::printDocument(verifyDocument(package, checked, standing));
  if (!checked.faults.empty()) {
    // The count adds the faults not listed, e.g. 20 listed with moreFaults 5 gives "25件の問題".
    const std::string count = fmt::format("{}件の問題", checked.faults.size() + checked.moreFaults);
    // With --json the faults are reported only inside the document; the failure carries just the
    // count.
    if (json) return sys::fail(count, sys::ErrorKind::kReported);
    for (const auto& f : checked.faults) {
      ui::print(
          fmt::format("{} {}: {}\n", ui::basic(Basic::kRed, "✗"), f.code, ui::escapeControls(f.message)));
    }
    if (checked.moreFaults > 0) ui::print(fmt::format("  and {} more\n", checked.moreFaults));
    return sys::fail(count, sys::ErrorKind::kReported);
  }
  if (json) return {};
  const nlohmann::json& m = checked.manifest;
  // A missing name becomes an empty object, so the ja and en lookups below yield null and print as
  // empty text.
  const nlohmann::json name = m.value("name", nlohmann::json::object());
  ui::print(fmt::format("{} {}\n", ui::basic(Basic::kGreen, "✓"), ui::escapeControls(sys::utf8Of(package))));
  // Quiet: the verdict alone.
  if (ui::quiet()) return {};
  ui::print(fmt::format("  Plugin ID: {}\n", checked.pluginId));
  if (standing.known) {
    // With an empty mode (another key) only its label is shown; otherwise the mode and its label,
    // as "prod (label)".
    ui::print(fmt::format("  モード: {}\n", standing.mode.empty()
                                                ? plugin::packageModeLabel(standing.mode)
                                                : fmt::format("{} ({})", standing.mode,
                                                              plugin::packageModeLabel(standing.mode))));
    ui::print(fmt::format("  作業ツリー: {}\n",
                          standing.stale ? "一致しません (" + *standing.stale + ")" : "一致"));
  }
  ui::print(fmt::format("  名前: {} / {}\n", ui::escapeControls(textOf(name.value("ja", nlohmann::json()))),
                        ui::escapeControls(textOf(name.value("en", nlohmann::json())))));
  ui::print(fmt::format("  バージョン: {}\n", ui::escapeControls(textOf(m["version"]))));
  const std::vector<std::string> targets = targetsOf(m);
  ui::print(fmt::format("  対象: {}\n", targets.empty() ? "-" : fmt::format("{}", fmt::join(targets, ", "))));
  ui::print("  ファイル:\n");
  for (const auto& [path, bytes] : checked.files) {
    // Sizes are right-aligned in ten columns so the paths line up.
    ui::print(fmt::format("    {:>10}  {}\n", bytes.size(), ui::escapeControls(path)));
  }
  return {};
}

}  // namespace tavik::commands
