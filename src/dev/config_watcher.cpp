#include "dev/config_watcher.hpp"

#include <thread>

#include <cstdint>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <fmt/format.h>

#include "dev/credentials.hpp"
#include "nimbase/client.hpp"
#include "nimbase/install.hpp"
#include "plugin/packager.hpp"
#include "project/paths.hpp"
#include "sys/file_status.hpp"
#include "sys/files.hpp"
#include "ui/console.hpp"
#include "ui/styles.hpp"

namespace tavik::dev {
namespace {

std::string warnMark(std::string_view mark) { return ui::render(ui::kWarningStyle, mark); }

// Ends a "  ○ step..." line with its outcome.
bool finishStep(const sys::Status& status) {
  if (status) {
    ui::print(fmt::format(" {}\n", ui::render(ui::kSuccessStyle, "✓")));
    return true;
  }
  ui::print(fmt::format(" {}\n    {}\n", warnMark("x"), status.error().text()));
  return false;
}

// Sets the access and modification times of the first settings-page entry
// source that exists; nothing happens when there is none.
void touchConfigEntry(const fs::path& root) {
  for (const char* name : {"main.ts", "main.tsx", "main.js", "main.jsx"}) {
    const fs::path source = root / project::kConfigSourceDir / name;
    if (!sys::exists(source)) continue;
    (void)sys::touch(source);
    return;
  }
}

}  // namespace

// Without an eventfd a transfer under way runs to its own end, as it would
// without a stop.
WatchStop::WatchStop() : cancelFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WatchStop::~WatchStop() {
  if (cancelFd >= 0) ::close(cancelFd);
}

void stopWatching(WatchStop& stop) {
  std::lock_guard<std::mutex> lock(stop.mu);
  stop.stopped = true;
  if (stop.cancelFd >= 0) {
    const std::uint64_t one = 1;
    ssize_t ignored = ::write(stop.cancelFd, &one, sizeof one);
    (void)ignored;
  }
  if (stop.watcher != nullptr) sys::closeDirWatcher(*stop.watcher);
}

bool isConfigPageChange(const sys::WatchEvent& event) {
  return event.path.filename() == fs::path(project::kConfigPageFile).filename() &&
         (event.kinds & (sys::kWatchCreate | sys::kWatchWrite)) != 0;
}

bool redeployConfigPage(const fs::path& root, const fs::path& htmlPath, const settings::Config& settings,
                        int cancelFd) {
  std::this_thread::sleep_for(kSettleDelay);
  ui::print(fmt::format("\n{} config.html が変更されました。プラグインを再デプロイ中...\n", warnMark("->")));

  auto html = sys::readFile(htmlPath);
  if (!html) {
    ui::print(fmt::format("  {} HTMLの読み込みに失敗: {}\n", warnMark("!"), html.error().text()));
    return false;
  }
  const fs::path copy = root / project::kDevPluginDir / "config.html";
  if (auto written = sys::writeFileAtomic(copy, *html, 0644); !written) {
    ui::print(fmt::format("  {} HTMLの書き込みに失敗: {}\n", warnMark("!"), written.error().text()));
    return false;
  }

  ui::print("  ○ プラグインをパッケージング中...");
  auto zip = plugin::packageDevPlugin(root);
  if (!finishStep(zip ? sys::Status{} : sys::fail(zip.error()))) return false;

  const Credentials credentials = resolveCredentials(root, settings);
  nimbase::Client client =
      nimbase::newClient(settings.nimbase.dev.domain, credentials.username, credentials.password);
  client.cancelFd = cancelFd;
  auto installed = nimbase::install(client, *zip, [](nimbase::InstallStep step, const auto& work) {
    ui::print(step == nimbase::InstallStep::kUpload ? "  ○ プラグインをアップロード中..."
                                                    : "  ○ プラグインをインポート中...");
    sys::Status done = work();
    finishStep(done);
    return done;
  });
  if (!installed) return false;

  std::this_thread::sleep_for(kReloadDelay);
  touchConfigEntry(root);
  ui::print(fmt::format("{} 再デプロイ完了。自動リロードします。\n", ui::render(ui::kInfoStyle, "->")));
  return true;
}

void watchConfigHtml(const fs::path& root, const fs::path& htmlPath, const settings::Config& settings,
                     WatchStop& stop) {
  auto opened = sys::openDirWatcher();
  if (!opened) {
    ui::print(fmt::format("  ファイル監視の初期化に失敗: {}\n", opened.error().text()));
    return;
  }
  sys::DirWatcher watcher = std::move(*opened);
  const fs::path dir = htmlPath.parent_path();
  if (auto added = sys::addWatchDir(watcher, dir); !added) {
    ui::print(fmt::format("  {} の監視に失敗: {}\n", dir.string(), added.error().text()));
    return;
  }
  {
    std::lock_guard<std::mutex> lock(stop.mu);
    if (stop.stopped) return;
    stop.watcher = &watcher;
  }
  ui::print("  " + ui::render(ui::kDimStyle, "config.html を監視中: " + htmlPath.string()) + "\n");

  for (;;) {
    sys::WatchItem item = sys::nextWatchEvent(watcher);
    {
      std::lock_guard<std::mutex> lock(stop.mu);
      if (stop.stopped) break;
    }
    if (std::holds_alternative<sys::WatchClosed>(item)) {
      // Not stopped: the folder went away with its parent, and nothing brings
      // the watching back.
      ui::print(fmt::format("  {} の監視を終了しました: フォルダがなくなりました\n", dir.string()));
      break;
    }
    if (const auto* error = std::get_if<sys::Error>(&item)) {
      ui::print(fmt::format("ファイル監視エラー: {}\n", error->text()));
      continue;
    }
    if (isConfigPageChange(std::get<sys::WatchEvent>(item)) &&
        !redeployConfigPage(root, htmlPath, settings, stop.cancelFd)) {
      std::lock_guard<std::mutex> lock(stop.mu);
      if (stop.stopped) stop.cutShort = true;
    }
  }
  std::lock_guard<std::mutex> lock(stop.mu);
  stop.watcher = nullptr;
}

}  // namespace tavik::dev
