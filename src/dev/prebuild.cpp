#include "dev/prebuild.hpp"

#include <fmt/format.h>

#include "dev/credentials.hpp"
#include "nimbase/client.hpp"
#include "plugin/builder.hpp"
#include "sys/interrupt.hpp"
#include "ui/console.hpp"
#include "ui/spinner.hpp"
#include "ui/styles.hpp"

namespace tavik::dev {

namespace {
// Uploads and imports the built package; prints every outcome.
// Whether it was installed.
bool installPreBuild(const std::filesystem::path& root, const settings::Config& settings,
                     const std::filesystem::path& package);
}  // namespace

PreBuildOutcome deployPreBuildOnExit(const std::filesystem::path& root, const settings::Config& settings,
                                     bool platformStalled) {
  ui::println();
  ui::info("プレビルドを作成してデプロイ中...");
  ui::println();

  std::filesystem::path package;
  // A second Ctrl+C ends the tool here, once the build has put dist/ back.
  sys::InterruptScope interruptScope;
  auto built = ui::spinnerWithResult("プレビルド中...", [&]() -> sys::Status {
    auto path = plugin::build(root, plugin::BuildOptions{"pre", false});
    if (!path) return sys::fail(path.error());
    package = *path;
    return {};
  });
  if (!built) {
    ui::error(fmt::format("プレビルドエラー: {}", built.error().text()));
    return {};
  }
  if (platformStalled) {
    ui::warn("停止でアップロードを中断したため、プレビルドのデプロイをスキップしました");
    ui::success(fmt::format("プレビルド完了: {}", package.string()));
    return {.built = true, .installed = false};
  }
  return {.built = true, .installed = installPreBuild(root, settings, package)};
}

namespace {

bool installPreBuild(const std::filesystem::path& root, const settings::Config& settings,
                     const std::filesystem::path& package) {
  const Credentials credentials = resolveCredentials(root, settings);
  if (credentials.username.empty() || credentials.password.empty()) {
    ui::warn("認証情報がないためデプロイをスキップしました");
    ui::success(fmt::format("プレビルド完了: {}", package.string()));
    return false;
  }
  nimbase::Client client =
      nimbase::newClient(settings.nimbase.dev.domain, credentials.username, credentials.password);

  std::string fileKey;
  auto uploaded = ui::spinnerWithResult("アップロード中...", [&]() -> sys::Status {
    auto key = nimbase::uploadFile(client, package);
    if (!key) return sys::fail(key.error());
    fileKey = *key;
    return {};
  });
  if (!uploaded) {
    ui::error(fmt::format("アップロードエラー: {}", uploaded.error().text()));
    ui::success(fmt::format("プレビルド完了: {}", package.string()));
    return false;
  }

  auto imported = ui::spinnerWithResult("インポート中...", [&]() -> sys::Status {
    auto result = nimbase::importPlugin(client, fileKey);
    if (!result) return sys::fail(result.error());
    return {};
  });
  if (!imported) {
    ui::error(fmt::format("インポートエラー: {}", imported.error().text()));
    return false;
  }

  ui::println();
  ui::success("プレビルドをデプロイしました");
  ui::println("  " + ui::render(ui::kInfoStyle, package.string()));
  ui::println();
  return true;
}

}  // namespace

}  // namespace tavik::dev
