#include "dev/prebuild.hpp"

#include <fmt/format.h>

#include "dev/credentials.hpp"
#include "nimbase/client.hpp"
#include "plugin/builder.hpp"
#include "ui/console.hpp"
#include "ui/spinner.hpp"
#include "ui/styles.hpp"

namespace tavik::dev {

void deployPreBuildOnExit(const std::filesystem::path& root, const config::Config& settings) {
  ui::println();
  ui::Info("プレビルドを作成してデプロイ中...");
  ui::println();

  std::filesystem::path package;
  auto built = ui::SpinnerWithResult("プレビルド中...", [&]() -> sys::Status {
    auto path = plugin::Build(root, plugin::BuildOptions{"pre", false, false});
    if (!path) return sys::fail(path.error());
    package = *path;
    return {};
  });
  if (!built) {
    ui::Error(fmt::format("プレビルドエラー: {}", built.error().text()));
    return;
  }

  const Credentials credentials = resolveCredentials(root, settings);
  if (credentials.username.empty() || credentials.password.empty()) {
    ui::Warn("認証情報がないためデプロイをスキップしました");
    ui::Success(fmt::format("プレビルド完了: {}", package.string()));
    return;
  }
  nimbase::Client client = nimbase::NewClient(settings.Nimbase.Dev.Domain, credentials.username, credentials.password);

  std::string fileKey;
  auto uploaded = ui::SpinnerWithResult("アップロード中...", [&]() -> sys::Status {
    auto key = nimbase::UploadFile(client, package);
    if (!key) return sys::fail(key.error());
    fileKey = *key;
    return {};
  });
  if (!uploaded) {
    ui::Error(fmt::format("アップロードエラー: {}", uploaded.error().text()));
    ui::Success(fmt::format("プレビルド完了: {}", package.string()));
    return;
  }

  auto imported = ui::SpinnerWithResult("インポート中...", [&]() -> sys::Status {
    auto result = nimbase::ImportPlugin(client, fileKey);
    if (!result) return sys::fail(result.error());
    return {};
  });
  if (!imported) {
    ui::Error(fmt::format("インポートエラー: {}", imported.error().text()));
    return;
  }

  ui::println();
  ui::Success("プレビルドをデプロイしました");
  ui::println("  " + ui::render(ui::kInfoStyle, package.string()));
  ui::println();
}

}  // namespace tavik::dev
