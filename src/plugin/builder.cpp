#include "plugin/builder.hpp"

#include <fmt/format.h>

#include "formats/json_reader.hpp"
#include "generator/icon.hpp"
#include "generator/key.hpp"
#include "plugin/build_inputs.hpp"
#include "plugin/dist_stage.hpp"
#include "plugin/package_check.hpp"
#include "plugin/package_name.hpp"
#include "plugin/packager.hpp"
#include "project/paths.hpp"
#include "sys/files/files.hpp"
#include "sys/host/wide.hpp"
#include "sys/process/interrupt.hpp"
#include "sys/try.hpp"

namespace tavik::plugin {

namespace {

// The screens to build for: those of the settings, or, in a clone whose
// settings file was never committed, those the project manifest names (the
// config command keeps both alike). Nothing else of the settings is needed
// for a build.
sys::Result<project::Targets> buildTargets(const fs::path& projectDir) {
  auto settings = settings::loadWithoutCredentials(projectDir);
  if (settings) return settings->targets;
  if (!settings.error().is(sys::ErrorKind::kNotFound)) return tl::unexpected(settings.error());
  auto text = sys::readFile(projectDir / project::kManifestFile, sys::kMaxProjectFileBytes);
  if (!text) return tl::unexpected(settings.error());
  auto manifest = formats::parseJson(*text, std::string(project::kManifestFile));
  if (!manifest || !manifest->is_object()) return tl::unexpected(settings.error());
  auto names = [&](const char* screen) {
    return manifest->contains(screen) && !(*manifest)[screen].is_null();
  };
  return project::Targets{.desktop = names("desktop"), .mobile = names("mobile")};
}

// The steps after dist/ was staged; each failure is wrapped for the user.
// `inputs` are those read before the build; an icon made here is added.
sys::Result<fs::path> buildInto(const fs::path& projectDir, const BuildOptions& options,
                                BuildInputs& inputs) {
  const bool pre = options.mode == "pre";
  const fs::path dist = projectDir / project::kDistDir;
  const fs::path pluginDir = projectDir / project::kDistPluginDir;

  auto targets = buildTargets(projectDir);
  if (!targets) return sys::wrap("設定読み込みエラー", targets.error());

  // The type check runs beside the Vite runs, which do not check types.
  std::optional<sys::Child> typecheck;
  if (options.typecheck) {
    auto started = startTypecheck(projectDir);
    if (!started) return sys::wrap("型チェックを開始できません", started.error());
    typecheck = std::move(*started);
  }
  if (auto built = runViteBuild(projectDir, options); !built) {
    return sys::wrap("Viteビルドエラー", built.error());
  }
  TAVIK_TRY(sys::checkInterrupted());
  if (typecheck) {
    if (auto checked = finishTypecheck(projectDir, *typecheck); !checked) {
      return sys::wrap("型チェックエラー", checked.error());
    }
    TAVIK_TRY(sys::checkInterrupted());
  }
  // A run that ends with 0 but leaves no script (a package manager's launcher
  // that does nothing, a vite.config.ts changed by hand) must not give a
  // package whose manifest names scripts it does not hold.
  for (const char* script : {"main.js", "config.js"}) {
    if (!sys::exists(dist / script)) {
      return sys::wrap(
          "Viteビルドエラー",
          sys::makeError(fmt::format("Vite は終了しましたが dist/{} を書き出していません。"
                                     ".tavik/vite.config.ts と npx vite build の出力を確認してください",
                                     script)));
    }
  }
  if (auto organised = organizeDistFiles(projectDir, *targets); !organised) {
    return sys::wrap("ファイル整理エラー", organised.error());
  }
  cleanupTempFiles(projectDir);

  if (auto manifest = generateProdManifest(projectDir, pre, *targets); !manifest) {
    return sys::wrap("manifest生成エラー", manifest.error());
  }

  const fs::path icon = projectDir / project::kIconFile;
  if (!sys::exists(icon)) {
    if (auto made = generator::generateIcon(projectDir); !made) {
      return sys::wrap("アイコン生成エラー", made.error());
    }
    inputs[std::string(project::kIconFile)] = buildInputDigest(icon);
  }
  if (auto copied = copyBuildFile(icon, pluginDir / "icon.png"); !copied) {
    return sys::wrap("iconコピーエラー", copied.error());
  }
  if (auto html = generateProdConfigHtml(projectDir); !html) {
    return sys::wrap("config.html生成エラー", html.error());
  }
  if (auto license = copyLicenseIfExists(projectDir); !license) {
    return sys::wrap("LICENSEファイルのコピーエラー", license.error());
  }
  TAVIK_TRY(sys::checkInterrupted());

  // The name comes from the project manifest, so the preview prefix never
  // reaches the file name; an unreadable manifest gives "plugin" and "1.0.0".
  std::string manifestText =
      sys::readFile(projectDir / project::kManifestFile, sys::kMaxProjectFileBytes).value_or("");
  const fs::path packagePath = dist / sys::pathFromUtf8(packageFileName(manifestText, pre));

  auto key =
      generator::loadSigningKey(projectDir, pre ? generator::KeyRole::kDev : generator::KeyRole::kProd);
  if (!key) return sys::wrap("秘密鍵読み込みエラー", key.error());
  if (auto zipped = createPluginZip(pluginDir, packagePath, *key); !zipped) {
    return sys::wrap("ZIP作成エラー", zipped.error());
  }
  return packagePath;
}

}  // namespace

sys::Result<fs::path> build(const fs::path& projectDir, const BuildOptions& options) {
  // SIGINT, SIGTERM and SIGHUP wait until the old dist/ is back in place.
  sys::InterruptScope interruptScope;
  DistStage stage(projectDir);
  TAVIK_TRY(stage.begin());
  // The inputs as they are before Vite reads them: a file changed while the
  // build runs makes the package stale, never current.
  TAVIK_TRY_ASSIGN(BuildInputs inputs, fingerprintBuildInputs(projectDir));
  TAVIK_TRY_ASSIGN(auto built, buildInto(projectDir, options, inputs));
  TAVIK_TRY(sys::checkInterrupted());
  // The package is checked as the platform will check it; one it would
  // refuse fails the build and the old dist/ comes back.
  auto checked = checkPackageFile(built);
  if (!checked) return sys::wrap("パッケージ検証エラー", checked.error());
  if (!checked->faults.empty()) {
    std::string lines = faultLines(checked->faults, checked->moreFaults);
    lines.pop_back();
    return sys::fail(fmt::format("パッケージ検証エラー: {}\n{}", sys::utf8Of(built), lines));
  }
  // Beside the package, outside what is signed: what it was built from.
  if (auto recorded = writeBuildRecord(built, checked->sha256, inputs); !recorded) {
    return sys::wrap("ビルド記録の書き込みエラー", recorded.error());
  }
  // The earlier packages of the other mode (another key) stay.
  TAVIK_TRY(stage.keepOtherPackages(checked->pluginId));
  stage.commit();
  return built;
}

}  // namespace tavik::plugin
