/*
 * Runs the build command. The mode comes from --mode or a question, then the project lock is
 * taken, loader metadata and the manifest are loaded, and an optional version bump goes into the
 * manifest and package.json. The bundle runs under a spinner and an interrupt scope. --json prints
 * a document read back from the built package, quiet mode prints only the package path, and
 * otherwise the plugin ID for the mode and the output path are shown. The lock lives until the
 * function returns.
 */
#include <fmt/format.h>

#include "commands/handlers.hpp"
#include "formats/json_writer.hpp"
#include "generator/loader_meta.hpp"
#include "plugin/builder.hpp"
#include "plugin/package_check.hpp"
#include "project/lock.hpp"
#include "project/manifest_file.hpp"
#include "project/package_json.hpp"
#include "prompt/build_questions.hpp"
#include "sys/host/wide.hpp"
#include "sys/process/interrupt.hpp"
#include "sys/try.hpp"
#include "ui/console.hpp"
#include "ui/spinner.hpp"
#include "ui/styles.hpp"

namespace tavik::commands {
namespace {

// The mode from --mode when given, else asked.
sys::Result<std::string> buildMode(const BuildFlags& flags) {
  // A given mode is used only after checkBuildMode accepts it.
  if (!flags.mode) return prompt::askBuildMode();
  const std::string& mode = *flags.mode;
  TAVIK_TRY(prompt::checkBuildMode(mode));
  return mode;
}

// Offers a new version and writes it into the manifest and package.json.
sys::Status bumpVersion(const std::filesystem::path& projectDir, nlohmann::json& manifest) {
  const std::string current = project::manifestVersionText(manifest);
  TAVIK_TRY_ASSIGN(auto chosen, prompt::askVersion(current));
  // Picking the current version writes nothing.
  if (chosen == current) return {};
  manifest["version"] = chosen;
  // The manifest is saved before package.json, so a failed package.json update leaves the manifest
  // already holding the new version.
  if (auto saved = project::saveManifest(projectDir, manifest); !saved) {
    return sys::wrap("manifest.json の保存に失敗しました", saved.error());
  }
  if (auto updated = project::updatePackageJsonVersion(projectDir, chosen); !updated) {
    return sys::wrap("package.json の更新に失敗しました", updated.error());
  }
  ui::success(fmt::format("バージョンを更新: {} → {}", current, chosen));
  if (!ui::quiet()) ui::println();
  return {};
}

}  // namespace

// The built package as the document of --json.
sys::Status printBuildDocument(const std::filesystem::path& packagePath, const std::string& mode) {
  // The document comes from the package file itself. name keeps only the ja and en entries and is
  // null without an object name; version is null when absent.
  auto checked = plugin::checkPackageFile(packagePath);
  if (!checked) return sys::wrap("パッケージを読み込めません", checked.error());
  const nlohmann::json& m = checked->manifest;
  nlohmann::ordered_json name = nullptr;
  if (m.is_object() && m.contains("name") && m["name"].is_object()) {
    name = nlohmann::ordered_json::object();
    for (const char* lang : {"ja", "en"}) {
      if (m["name"].contains(lang)) name[lang] = nlohmann::ordered_json(m["name"][lang]);
    }
  }
  nlohmann::ordered_json doc{
      {"package", sys::utf8Of(packagePath)},
      {"pluginId", checked->pluginId},
      {"name", name},
      {"version", m.is_object() && m.contains("version") ? nlohmann::ordered_json(m["version"]) : nullptr},
      {"mode", mode},
      {"sha256", checked->sha256},
      {"bytes", checked->bytes}};
  ui::printDocument(formats::writeJson(doc));
  return {};
}

sys::Status runBuild(const std::filesystem::path& projectDir, const BuildFlags& flags, bool json) {
  TAVIK_TRY_ASSIGN(const std::string mode, buildMode(flags));
  // Only "pre" counts as a pre-build; any other accepted mode builds and reports as production.
  const bool pre = mode == "pre";

  // Held until the command ends: the version written below and the build.
  TAVIK_TRY_ASSIGN(auto lock, project::lockProject(projectDir));

  auto meta = generator::loadLoaderMeta(projectDir);
  if (!meta)
    return sys::wrap("loader.meta.json が見つかりません。先に tavik init を実行してください", meta.error());
  auto manifest = project::loadManifest(projectDir);
  if (!manifest) return sys::wrap("manifest.json の読み込みに失敗しました", manifest.error());

  if (!flags.skipVersion) TAVIK_TRY(bumpVersion(projectDir, *manifest));

  ui::info(pre ? "プレビルドを開始... (minifyなし, console残す, 名前に[開発]付与)" : "本番ビルドを開始...");
  if (!ui::quiet()) ui::println();

  // Positional fields: the second is true for every mode but pre, and the third is true unless
  // type checking is skipped.
  plugin::BuildOptions options{mode, !pre, !flags.skipTypecheck};
  // An interrupting signal ends the tool here, after the spinner stopped and
  // the build put dist/ back.
  sys::InterruptScope interruptScope;
  auto built = ui::withSpinner("バンドル中...", [&] { return plugin::build(projectDir, options); });
  if (!ui::quiet()) ui::println();
  if (!built) return sys::fail(built.error());
  const std::filesystem::path& packagePath = *built;
  // --json takes precedence over quiet mode.
  if (json) return printBuildDocument(packagePath, mode);
  // Quiet: the package alone, for a script to pick up.
  if (ui::quiet()) {
    ui::println(sys::utf8Of(packagePath));
    return {};
  }

  ui::success(pre ? "プレビルド完了!" : "ビルド完了!");
  ui::print("\nPlugin ID:\n");
  // A pre-build shows the dev plugin ID and any other mode the prod one.
  ui::print("  " + ui::render(ui::kInfoStyle, pre ? meta->pluginIds.dev : meta->pluginIds.prod) + "\n");
  ui::print("\n出力ファイル:\n");
  ui::print("  " + ui::render(ui::kInfoStyle, sys::utf8Of(packagePath)) + "\n\n");
  return {};
}

}  // namespace tavik::commands
