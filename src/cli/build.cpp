/*
 * Runs a build. It picks the mode from --mode or by asking, loads the loader metadata and the
 * manifest, and may offer a version bump that rewrites the manifest and package.json. It then
 * bundles the plugin behind a spinner and prints the plugin ID for that mode along with the
 * package path.
 */
#include <fmt/format.h>

#include "cli/manifest_file.hpp"
#include "cli/build_questions.hpp"
#include "cli/handlers.hpp"
#include "cli/version_bump.hpp"
#include "generator/loader_meta.hpp"
#include "plugin/builder.hpp"
#include "ui/console.hpp"
#include "ui/spinner.hpp"
#include "ui/styles.hpp"
#include "sys/try.hpp"

namespace tavik::cli {
namespace {

// The mode from --mode when given, else asked.
sys::Result<std::string> buildMode(const BuildFlags& flags, bool modeGiven) {
  // Without --mode the user is asked; a given mode other than prod or pre is rejected.
  if (!modeGiven) return askBuildMode();
  const std::string& mode = flags.mode;
  if (mode != "prod" && mode != "pre") {
    return sys::fail(fmt::format("無効なモードです: {} (prod または pre を指定してください)", mode));
  }
  return mode;
}

// Offers a new version and writes it into the manifest and package.json.
sys::Status bumpVersion(const std::filesystem::path& projectDir, nlohmann::json& manifest) {
  const std::string current = manifestVersionText(manifest);
  TAVIK_TRY_ASSIGN(auto chosen, askVersion(current));
  // Keeping the current version writes nothing.
  if (chosen == current) return {};
  manifest["version"] = chosen;
  // The manifest is saved first, so a failure on package.json leaves the new version in the
  // manifest only.
  if (auto saved = saveManifest(projectDir, manifest); !saved) {
    return sys::wrap("manifest.json の保存に失敗しました", saved.error());
  }
  if (auto updated = updatePackageJSONVersion(projectDir, chosen); !updated) {
    return sys::wrap("package.json の更新に失敗しました", updated.error());
  }
  ui::Success(fmt::format("バージョンを更新: {} → {}", current, chosen));
  ui::println();
  return {};
}

}  // namespace

sys::Status runBuild(const std::filesystem::path& projectDir, const BuildFlags& flags,
                     bool modeGiven) {
  TAVIK_TRY_ASSIGN(const std::string mode, buildMode(flags, modeGiven));
  // Every valid mode other than pre is a production build.
  const bool pre = mode == "pre";

  auto meta = generator::LoadLoaderMeta(projectDir);
  if (!meta) return sys::wrap("loader.meta.json が見つかりません。先に tavik init を実行してください", meta.error());
  auto manifest = loadManifest(projectDir);
  if (!manifest) return sys::wrap("manifest.json の読み込みに失敗しました", manifest.error());

  if (!flags.skipVersion) TAVIK_TRY(bumpVersion(projectDir, *manifest));

  ui::Info(pre ? "プレビルドを開始... (minifyなし, console残す, 名前に[開発]付与)" : "本番ビルドを開始...");
  ui::println();

  // The two flags after the mode are false for pre and true for prod.
  plugin::BuildOptions options{mode, !pre, !pre};
  std::filesystem::path packagePath;
  // packagePath is set inside the lambda and read only after built succeeds.
  auto built = ui::SpinnerWithResult("バンドル中...", [&]() -> sys::Status {
    TAVIK_TRY_ASSIGN(packagePath, plugin::Build(projectDir, options));
    return {};
  });
  ui::println();
  if (!built) return built;

  ui::Success(pre ? "プレビルド完了!" : "ビルド完了!");
  ui::print("\nPlugin ID:\n");
  ui::print("  " + ui::render(ui::kInfoStyle, pre ? meta->PluginIDs.Dev : meta->PluginIDs.Prod) + "\n");
  ui::print("\n出力ファイル:\n");
  ui::print("  " + ui::render(ui::kInfoStyle, packagePath.string()) + "\n\n");
  return {};
}

}  // namespace tavik::cli
