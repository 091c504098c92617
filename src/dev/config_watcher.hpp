#pragma once
// Keeps the settings page of the development loader current: when
// src/config/index.html is created or written, it is copied into the loader
// folder, the loader is repackaged, uploaded and imported into the
// development environment, and the settings-page entry source is touched so
// that the dev server reloads the open pages.

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>

#include "plugin/packager.hpp"
#include "settings/config.hpp"
#include "sys/files/dir_watcher.hpp"
#include "sys/process/cancel_request.hpp"

namespace tavik::dev {

namespace fs = std::filesystem;

// The pause after a change before the file is read, and the pause after a
// successful import before the entry source is touched.
inline constexpr std::chrono::milliseconds kSettleDelay{100};
inline constexpr std::chrono::milliseconds kReloadDelay{500};

// Lets another thread end watchConfigHtml: the running redeploy ends at
// once (a transfer under way is abandoned), queued changes are dropped.
struct WatchStop {
  WatchStop();
  ~WatchStop();
  WatchStop(const WatchStop&) = delete;
  WatchStop& operator=(const WatchStop&) = delete;

  std::mutex mu;
  bool stopped = false;
  bool cutShort = false;               // the stop ended a redeploy that had not finished
  sys::DirWatcher* watcher = nullptr;  // set while watchConfigHtml waits
  // Made once stopped: the clients' cancellation. Without one a transfer
  // under way runs to its own end, as it would without a stop.
  std::optional<sys::CancelRequest> cancel;
};
void stopWatching(WatchStop& stop);

// Watches the folder of `htmlPath` (the full path of src/config/index.html)
// and redeploys once per qualifying change, one after another, until the
// watcher's streams close or `stop` is used. Prints its own lines on
// standard output, also under the quiet switch; never fails. `mode`: the
// loader the dev command deployed, packaged again with the new page.
void watchConfigHtml(const fs::path& root, const fs::path& htmlPath, const settings::Config& settings,
                     generator::LoaderMode mode, WatchStop& stop);

// True for an event of the file named index.html that was created or written.
bool isConfigPageChange(const sys::WatchEvent& event);

// Copy, package, upload, import, touch: one redeploy with its lines. The
// request `cancel` abandons its transfers. True when the loader was imported.
bool redeployConfigPage(const fs::path& root, const fs::path& htmlPath, const settings::Config& settings,
                        const sys::CancelRequest* cancel = nullptr,
                        generator::LoaderMode mode = generator::LoaderMode::kBundle);

}  // namespace tavik::dev
