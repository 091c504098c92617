/*
 * Implements the settings-menu actions that edit manifest.json, the targets and the entry points.
 * Each manifest edit loads the file as a JSON tree, asks its questions against copies of the
 * members with their current values pre-filled, and puts the members back only after the last
 * answer. Only then does it take the project lock through lockForWriting and save. An abort from
 * any question returns before the lock or the write, so the file stays as it was. editTargets and
 * editEntryPoints also change the settings record they are given, which the menu keeps and saves
 * only on success.
 */
#include <fmt/format.h>

#include "commands/config/config_actions.hpp"
#include "project/manifest_file.hpp"
#include "prompt/checks.hpp"
#include "prompt/config_questions.hpp"
#include "prompt/questions.hpp"
#include "sys/try.hpp"
#include "ui/console.hpp"
#include "ui/styles.hpp"

namespace tavik::commands {
namespace {

using nlohmann::json;

// A load failure is wrapped with a message naming manifest.json so the menu can say which file
// failed; a loaded tree passes through unchanged.
sys::Result<json> loadForEditing(const fs::path& root) {
  auto manifest = project::loadManifest(root);
  if (!manifest) return sys::wrap("manifest.json の読み込みに失敗しました", manifest.error());
  return manifest;
}

// The member as an object to edit: a copy of it, or an empty object when it
// is missing or no object.
json objectMember(const json& manifest, const std::string& key) {
  auto it = manifest.find(key);
  return it != manifest.end() && it->is_object() ? *it : json::object();
}

// Asks one text of an object member, pre-filled with its current value.
sys::Status askMember(json& object, const std::string& key, const std::string& title, bool required) {
  // The answer replaces object[key] whatever type it had before; the current text from memberText
  // is the default the user can accept.
  TAVIK_TRY_ASSIGN(object[key], prompt::askInput(title, project::memberText(object, key), required));
  return {};
}

// A member that is present counts whatever its type, false or an empty array included; only a
// missing key or JSON null does not.
bool isNonNull(const json& object, const std::string& key) {
  auto it = object.find(key);
  return it != object.end() && !it->is_null();
}

// The pieces between commas, trimmed, empty ones dropped.
std::vector<std::string> splitParams(const std::string& answer) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    size_t comma = answer.find(',', start);
    // The length is npos for the last piece, so it runs to the end; otherwise it stops before the
    // comma. For example, "a, ,b," yields "a" and "b": the blank piece and the empty tail after
    // the last comma are dropped.
    std::string piece = prompt::trimSpace(
        std::string_view(answer).substr(start, comma == std::string::npos ? comma : comma - start));
    if (!piece.empty()) pieces.push_back(std::move(piece));
    if (comma == std::string::npos) return pieces;
    start = comma + 1;
  }
}

}  // namespace

// The name texts are required and the description texts are optional. The version must pass
// checkVersion and each homepage URL must pass checkHomepageUrl, so a rejected answer is asked
// again rather than saved.
sys::Status editManifest(const fs::path& root, sys::FileLock& lock) {
  showHeading("プラグイン情報の編集");
  TAVIK_TRY_ASSIGN(json manifest, loadForEditing(root));

  json name = objectMember(manifest, "name");
  TAVIK_TRY(askMember(name, "ja", "プラグイン名 (日本語)", true));
  TAVIK_TRY(askMember(name, "en", "プラグイン名 (English)", true));
  json description = objectMember(manifest, "description");
  TAVIK_TRY(askMember(description, "ja", "説明 (日本語)", false));
  TAVIK_TRY(askMember(description, "en", "説明 (English)", false));
  TAVIK_TRY_ASSIGN(
      std::string version,
      prompt::askCheckedInput("バージョン", project::memberText(manifest, "version"), prompt::checkVersion));

  json homepage = objectMember(manifest, "homepage_url");
  auto textOf = [&](const char* key) {
    auto it = homepage.find(key);
    // A homepage value that is not a string pre-fills as empty.
    return it != homepage.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  TAVIK_TRY_ASSIGN(std::string homeJa,
                   prompt::askCheckedInput("Homepage URL (日本語)", textOf("ja"), prompt::checkHomepageUrl));
  TAVIK_TRY_ASSIGN(std::string homeEn,
                   prompt::askCheckedInput("Homepage URL (English)", textOf("en"), prompt::checkHomepageUrl));

  // Nothing is written before the last answer, so an abort changes nothing.
  manifest["name"] = std::move(name);
  manifest["description"] = std::move(description);
  manifest["version"] = version;
  // The member is kept when either URL was given, the other being stored as an empty string. Keys
  // other than ja and en in it survive because homepage is a copy. Both empty removes homepage_url
  // altogether.
  if (!homeJa.empty() || !homeEn.empty()) {
    homepage["ja"] = homeJa;
    homepage["en"] = homeEn;
    manifest["homepage_url"] = std::move(homepage);
  } else {
    manifest.erase("homepage_url");
  }
  // The lock is taken only after every question is answered, just before the first write.
  TAVIK_TRY(lockForWriting(root, lock));
  TAVIK_TRY(project::saveManifest(root, manifest));
  ui::success("プラグイン情報を更新しました");
  return {};
}

sys::Status editRequiredParams(const fs::path& root, sys::FileLock& lock) {
  showHeading("必須パラメータの編集");
  TAVIK_TRY_ASSIGN(json manifest, loadForEditing(root));

  // Must be read before objectMember turns a missing or non-object config into an empty object, or
  // a config made here could not be told from one that was there.
  const bool hadConfig = manifest.contains("config") && manifest["config"].is_object();
  json cfg = objectMember(manifest, "config");
  // Required parameters at the top level (an older layout) move into config.
  if (isNonNull(manifest, "required_params") && !isNonNull(cfg, "required_params")) {
    cfg["required_params"] = manifest["required_params"];
  }
  // The top-level member is always dropped. When config already had its own list, that list wins
  // and the top-level one is discarded.
  manifest.erase("required_params");

  std::string current;
  if (auto it = cfg.find("required_params"); it != cfg.end() && it->is_array()) {
    // An array ["a", "b"] pre-fills as "a, b".
    for (const auto& item : *it) current += (current.empty() ? "" : ", ") + project::valueText(item);
  }
  TAVIK_TRY_ASSIGN(std::string answer, prompt::askInput("必須パラメータ (カンマ区切り)", current, false));

  if (!answer.empty()) {
    auto pieces = splitParams(answer);
    // An answer made only of commas and spaces gives no pieces, which leaves the list in cfg as it
    // was; an empty answer removes it.
    if (!pieces.empty()) cfg["required_params"] = pieces;
  } else {
    cfg.erase("required_params");
  }
  // A config object made here is kept only when it holds something.
  if (hadConfig || !cfg.empty()) manifest["config"] = std::move(cfg);
  TAVIK_TRY(lockForWriting(root, lock));
  TAVIK_TRY(project::saveManifest(root, manifest));
  ui::success("必須パラメータを更新しました");
  return {};
}

sys::Status editTargets(const fs::path& root, settings::Config& settings, sys::FileLock& lock) {
  showHeading("ターゲットの設定");
  TAVIK_TRY_ASSIGN(auto targets, prompt::askTargets(settings.targets.desktop, settings.targets.mobile));
  // The settings change before the manifest is loaded; if the load fails, the error returns and
  // the menu discards this copy of the settings.
  settings.targets.desktop = targets.desktop;
  settings.targets.mobile = targets.mobile;

  TAVIK_TRY_ASSIGN(json manifest, loadForEditing(root));
  const std::pair<const char*, bool> screens[] = {{"desktop", targets.desktop}, {"mobile", targets.mobile}};
  for (const auto& [screen, chosen] : screens) {
    // An unchosen screen loses its member. A chosen one that is absent or null gets a default such
    // as {"js": ["js/desktop.js"]}.
    if (!chosen) {
      manifest.erase(screen);
    } else if (!isNonNull(manifest, screen)) {
      // An existing member (with its own entries) stays as it is.
      manifest[screen] = {{"js", json::array({fmt::format("js/{}.js", screen)})}};
    }
  }
  TAVIK_TRY(lockForWriting(root, lock));
  if (auto st = project::saveManifest(root, manifest); !st)
    return sys::wrap("manifest.json の保存に失敗しました", st.error());
  ui::success("ターゲットを更新しました");
  return {};
}

sys::Status editEntryPoints(const fs::path& /*root*/, settings::Config& settings) {
  showHeading("エントリーポイントの設定");
  auto& entry = settings.dev.entry;
  ui::print(fmt::format("現在のエントリーポイント:\n  main:   {}\n  config: {}\n\n",
                        ui::render(ui::kInfoStyle, entry.main), ui::render(ui::kInfoStyle, entry.config)));
  // Both answers are required and are assigned only after both are given, so an abort at the
  // second leaves both entries unchanged.
  TAVIK_TRY_ASSIGN(std::string main, prompt::askInput("main エントリーポイント", entry.main, true));
  TAVIK_TRY_ASSIGN(std::string cfg, prompt::askInput("config エントリーポイント", entry.config, true));
  entry.main = std::move(main);
  entry.config = std::move(cfg);
  ui::success("エントリーポイントを更新しました");
  return {};
}

}  // namespace tavik::commands
