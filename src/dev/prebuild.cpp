/*
 * Makes a `pre` build under a spinner when the dev command stops, then uploads and imports it
 * through the client unless a stalled transfer or missing credentials rule that out.
 * deployPreBuildOnExit builds and hands the finished package to installPreBuild, which resolves
 * credentials and runs both install steps. The returned flags let the caller tell a skipped
 * install from a failed one.
 */
#include "dev/prebuild.hpp"

#include <fmt/format.h>

#include "dev/credentials.hpp"
#include "nimbase/client.hpp"
#include "nimbase/install.hpp"
#include "plugin/builder.hpp"
#include "sys/host/wide.hpp"
#include "sys/process/interrupt.hpp"
#include "ui/console.hpp"
#include "ui/spinner.hpp"
#include "ui/styles.hpp"

namespace tavik::dev {

namespace {
// Uploads and imports the built package; prints every outcome.
PreBuildOutcome installPreBuild(const std::filesystem::path& root, const settings::Config& settings,
                                const std::filesystem::path& package);
}  // namespace

PreBuildOutcome deployPreBuildOnExit(const std::filesystem::path& root, const settings::Config& settings,
                                     bool platformStalled) {
  ui::println();
  ui::info("プレビルドを作成してデプロイ中...");
  ui::println();

  // A second Ctrl+C ends the tool here, once the build has put dist/ back.
  sys::InterruptScope interruptScope;
  auto built = ui::withSpinner("プレビルド中...", [&] {
    return plugin::build(root, plugin::BuildOptions{"pre", false});
  });
  if (!built) {
    ui::error(fmt::format("プレビルドエラー: {}", built.error().text()));
    // A failed build returns every flag false.
    return {};
  }
  const std::filesystem::path& package = *built;
  // The stall check comes after the build, so dist/ still gets the package.
  if (platformStalled) {
    ui::warn("停止でアップロードを中断したため、プレビルドのデプロイをスキップしました");
    ui::success(fmt::format("プレビルド完了: {}", sys::utf8Of(package)));
    return {.built = true, .installed = false};
  }
  return installPreBuild(root, settings, package);
}

namespace {

PreBuildOutcome installPreBuild(const std::filesystem::path& root, const settings::Config& settings,
                                const std::filesystem::path& package) {
  const Credentials credentials = resolveCredentials(root, settings);
  // Either part empty skips the install without setting installFailed.
  if (credentials.username.empty() || credentials.password.empty()) {
    ui::warn("認証情報がないためデプロイをスキップしました");
    ui::success(fmt::format("プレビルド完了: {}", sys::utf8Of(package)));
    return {.built = true};
  }
  nimbase::Client client =
      nimbase::newClient(settings.nimbase.dev.domain, credentials.username, credentials.password);

  // Each step's work runs under a spinner labelled by its step, and the spinner passes the work's
  // status back to install.
  auto installed = nimbase::install(client, package, [](nimbase::InstallStep step, const auto& work) {
    return ui::withSpinner(step == nimbase::InstallStep::kUpload ? "アップロード中..." : "インポート中...",
                           work);
  });
  if (!installed) {
    ui::error(installed.error().text());
    // The package is complete: only its install failed.
    if (nimbase::failedStep(installed.error()) == nimbase::InstallStep::kUpload) {
      ui::success(fmt::format("プレビルド完了: {}", sys::utf8Of(package)));
    }
    return {.built = true, .installFailed = true};
  }

  ui::println();
  ui::success("プレビルドをデプロイしました");
  ui::println("  " + ui::render(ui::kInfoStyle, sys::utf8Of(package)));
  ui::println();
  return {.built = true, .installed = true};
}

}  // namespace

}  // namespace tavik::dev
