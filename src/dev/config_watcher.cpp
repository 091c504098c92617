/*
 * Watches the folder that holds the settings page and, for each create or write of a file with the
 * page's name, redeploys: the page is copied into the development loader folder, the loader is
 * packaged, the client uploads and imports it, and an entry source is touched. watchConfigHtml
 * keeps the directory watcher on its own stack. While it waits, it publishes a pointer to the
 * watcher in WatchStop under the struct's mutex, so that stopWatching on another thread can close
 * the watcher and cancel transfers. Redeploys run one at a time on the watching thread, so a
 * change made during one is read only after that redeploy returns.
 */
#include "dev/config_watcher.hpp"

#include <thread>

#include <fmt/format.h>

#include "dev/credentials.hpp"
#include "nimbase/client.hpp"
#include "nimbase/install.hpp"
#include "plugin/packager.hpp"
#include "project/paths.hpp"
#include "sys/files/file_status.hpp"
#include "sys/files/files.hpp"
#include "sys/host/wide.hpp"
#include "sys/process/interrupt.hpp"
#include "ui/console.hpp"
#include "ui/styles.hpp"

namespace tavik::dev {
namespace {

std::string warnMark(std::string_view mark) { return ui::render(ui::kWarningStyle, mark); }

// Ends a "  ○ step..." line with its outcome.
bool finishStep(const sys::Status& status) {
  // Returns the status's truth so callers can write `if (!finishStep(...)) return false`; on
  // failure the error text goes on an indented line below the step.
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

WatchStop::WatchStop() {
  // When no cancel request can be opened, `cancel` stays empty and a stop does not cut short a
  // redeploy's upload or import.
  if (auto opened = sys::openCancelRequest()) cancel.emplace(std::move(*opened));
}

WatchStop::~WatchStop() = default;

void stopWatching(WatchStop& stop) {
  // The mutex is the one watchConfigHtml holds while it publishes and clears `watcher`, so this
  // never closes a watcher whose scope has ended.
  std::lock_guard<std::mutex> lock(stop.mu);
  stop.stopped = true;
  if (stop.cancel) sys::requestCancel(*stop.cancel);
  if (stop.watcher != nullptr) sys::closeDirWatcher(*stop.watcher);
}

bool isConfigPageChange(const sys::WatchEvent& event) {
  // Only the last path component is compared, so any file of that name in the watched folder
  // qualifies; an event without create or write bits, such as a removal, does not.
  return event.path.filename() == fs::path(project::kConfigPageFile).filename() &&
         (event.kinds & (sys::kWatchCreate | sys::kWatchWrite)) != 0;
}

bool redeployConfigPage(const fs::path& root, const fs::path& htmlPath, const settings::Config& settings,
                        const sys::CancelRequest* cancel, generator::LoaderMode mode) {
  // The pause before reading gives the writer time to finish, so a half-written page is less
  // likely to be copied.
  std::this_thread::sleep_for(kSettleDelay);
  ui::print(fmt::format("\n{} config.html が変更されました。プラグインを再デプロイ中...\n", warnMark("->")));

  auto html = sys::readFile(htmlPath);
  if (!html) {
    ui::print(fmt::format("  {} HTMLの読み込みに失敗: {}\n", warnMark("!"), html.error().text()));
    return false;
  }
  const fs::path copy = root / project::kDevPluginDir / "config.html";
  // The copy is written atomically, so packaging does not see a partly written page.
  if (auto written = sys::writeFileAtomic(copy, *html, 0644); !written) {
    ui::print(fmt::format("  {} HTMLの書き込みに失敗: {}\n", warnMark("!"), written.error().text()));
    return false;
  }

  ui::print("  ○ プラグインをパッケージング中...");
  auto zip = plugin::packageDevPlugin(root, mode);
  // Adapts the package result to a Status so the shared step line ends it; on failure nothing is
  // uploaded.
  if (!finishStep(zip ? sys::Status{} : sys::fail(zip.error()))) return false;

  // Credentials are resolved on each redeploy, so a changed .env applies to the next change
  // without a restart.
  const Credentials credentials = resolveCredentials(root, settings);
  nimbase::Client client =
      nimbase::newClient(settings.nimbase.dev.domain, credentials.username, credentials.password);
  // Handing the client the cancel request lets stopWatching abandon an upload or import under way.
  client.cancel = cancel;
  // For each step the callback prints the step line, runs the work, ends the line and hands the
  // status back to install.
  auto installed = nimbase::install(client, *zip, [](nimbase::InstallStep step, const auto& work) {
    ui::print(step == nimbase::InstallStep::kUpload ? "  ○ プラグインをアップロード中..."
                                                    : "  ○ プラグインをインポート中...");
    sys::Status done = work();
    finishStep(done);
    return done;
  });
  if (!installed) return false;

  // The pause lets the import settle before the touch makes the dev server reload its pages.
  std::this_thread::sleep_for(kReloadDelay);
  touchConfigEntry(root);
  ui::print(fmt::format("{} 再デプロイ完了。自動リロードします。\n", ui::render(ui::kInfoStyle, "->")));
  return true;
}

void watchConfigHtml(const fs::path& root, const fs::path& htmlPath, const settings::Config& settings,
                     generator::LoaderMode mode, WatchStop& stop) {
  auto opened = sys::openDirWatcher();
  if (!opened) {
    ui::print(fmt::format("  ファイル監視の初期化に失敗: {}\n", opened.error().text()));
    return;
  }
  sys::DirWatcher watcher = std::move(*opened);
  const fs::path dir = htmlPath.parent_path();
  // Both setup failures only print and return, leaving WatchStop untouched.
  if (auto added = sys::addWatchDir(watcher, dir); !added) {
    ui::print(fmt::format("  {} の監視に失敗: {}\n", sys::utf8Of(dir), added.error().text()));
    return;
  }
  {
    // Checking `stopped` and publishing the pointer under one lock means a stop made earlier ends
    // the watch here, and a later stop finds the pointer and can close the watcher.
    std::lock_guard<std::mutex> lock(stop.mu);
    if (stop.stopped) return;
    stop.watcher = &watcher;
  }
  ui::print("  " + ui::render(ui::kDimStyle, "config.html を監視中: " + sys::utf8Of(htmlPath)) + "\n");

  for (;;) {
    // Whatever item arrives after a stop is dropped by the check below.
    sys::WatchItem item = sys::nextWatchEvent(watcher);
    {
      std::lock_guard<std::mutex> lock(stop.mu);
      if (stop.stopped) break;
    }
    if (std::holds_alternative<sys::WatchClosed>(item)) {
      // Not stopped: the folder went away with its parent, and nothing brings
      // the watching back.
      ui::print(fmt::format("  {} の監視を終了しました: フォルダがなくなりました\n", sys::utf8Of(dir)));
      break;
    }
    if (const auto* error = std::get_if<sys::Error>(&item)) {
      ui::print(fmt::format("ファイル監視エラー: {}\n", error->text()));
      continue;
    }
    // Only a failed redeploy is examined: it is marked cut short when a stop or an interrupt has
    // been seen, while any other failure is just printed and watching goes on.
    if (isConfigPageChange(std::get<sys::WatchEvent>(item)) &&
        !redeployConfigPage(root, htmlPath, settings, stop.cancel ? &*stop.cancel : nullptr, mode)) {
      std::lock_guard<std::mutex> lock(stop.mu);
      // Ctrl+C abandons a transfer under way before the stop comes.
      if (stop.stopped || sys::interrupted() != 0) stop.cutShort = true;
    }
  }
  // The pointer is cleared before `watcher` is destroyed, so a later stopWatching does not touch
  // it.
  std::lock_guard<std::mutex> lock(stop.mu);
  stop.watcher = nullptr;
}

}  // namespace tavik::dev
