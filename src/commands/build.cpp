#include <fmt/format.h>

#include "commands/handlers.hpp"
#include "generator/loader_meta.hpp"
#include "plugin/builder.hpp"
#include "project/lock.hpp"
#include "project/manifest_file.hpp"
#include "project/package_json.hpp"
#include "prompt/build_questions.hpp"
#include "sys/interrupt.hpp"
#include "sys/try.hpp"
#include "sys/wide.hpp"
#include "ui/console.hpp"
#include "ui/spinner.hpp"
#include "ui/styles.hpp"

namespace tavik::commands {
namespace {

// The mode from --mode when given, else asked.
sys::Result<std::string> buildMode(const BuildFlags& flags) {
  if (!flags.mode) return prompt::askBuildMode();
  const std::string& mode = *flags.mode;
  TAVIK_TRY(prompt::checkBuildMode(mode));
  return mode;
}

// Offers a new version and writes it into the manifest and package.json.
sys::Status bumpVersion(const std::filesystem::path& projectDir, nlohmann::json& manifest) {
  const std::string current = project::manifestVersionText(manifest);
  TAVIK_TRY_ASSIGN(auto chosen, prompt::askVersion(current));
  if (chosen == current) return {};
  manifest["version"] = chosen;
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

sys::Status runBuild(const std::filesystem::path& projectDir, const BuildFlags& flags) {
  TAVIK_TRY_ASSIGN(const std::string mode, buildMode(flags));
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

  plugin::BuildOptions options{mode, !pre};
  // An interrupting signal ends the tool here, after the spinner stopped and
  // the build put dist/ back.
  sys::InterruptScope interruptScope;
  auto built = ui::withSpinner("バンドル中...", [&] { return plugin::build(projectDir, options); });
  if (!ui::quiet()) ui::println();
  if (!built) return sys::fail(built.error());
  const std::filesystem::path& packagePath = *built;
  // Quiet: the package alone, for a script to pick up.
  if (ui::quiet()) {
    ui::println(sys::utf8Of(packagePath));
    return {};
  }

  ui::success(pre ? "プレビルド完了!" : "ビルド完了!");
  ui::print("\nPlugin ID:\n");
  ui::print("  " + ui::render(ui::kInfoStyle, pre ? meta->pluginIds.dev : meta->pluginIds.prod) + "\n");
  ui::print("\n出力ファイル:\n");
  ui::print("  " + ui::render(ui::kInfoStyle, sys::utf8Of(packagePath)) + "\n\n");
  return {};
}

}  // namespace tavik::commands
