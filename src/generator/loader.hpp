#pragma once
// The development loader plug-in in .tavik/managed/dev-plugin: its manifest,
// the loader scripts that fetch the current code from the dev server, the
// settings page and the icon; and the loader metadata beside it.

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "generator/loader_meta.hpp"
#include "project/init_answers.hpp"
#include "project/paths.hpp"
#include "sys/error.hpp"
#include "sys/files/files.hpp"

namespace tavik::generator {

// The record-screen loader (`entry` "main") or the settings-page loader
// (`entry` "config"): a synchronous GET of origin + "/<entry>.js?t=<now>",
// evaluated when the status is 200, then Vite's hot-update client (the
// template loader.js).
sys::Result<std::string> loaderScript(std::string_view entry);

// How the deployed loader runs the plug-in: the one script the dev server
// compiles per entry (the loader folder as init writes it), or the dev
// server's modules with hot module replacement (tavik dev --hmr).
enum class LoaderMode { kBundle, kModules };

// The loader of the modules of one entry (its path from the project root,
// "/src/main/main.tsx"): Vite's client, with `reactRefresh` React Fast
// Refresh's preamble, then the entry, all from the development origin (the
// template loader-hmr.js). It keeps the page's show events for handlers the
// modules register later and lends the modules the plug-in ID.
sys::Result<std::string> hmrLoaderScript(std::string_view entryPath, bool reactRefresh);

// Writes .tavik/managed/dev-plugin-hmr afresh from the loader folder: the
// same files, each loader script replaced by the module loader of its entry
// (loader.meta.json's entries). Returns the folder.
sys::Result<std::filesystem::path> writeHmrLoader(const std::filesystem::path& projectDir);

// The loader manifest: a generic object, so its keys come out sorted.
std::string loaderManifestText(const project::InitAnswers& answers);

// Writes the loader folder and loader.meta.json for the given plug-in IDs
// (everything generateLoader does after reading the keys). Stops at the first
// error; files written before it stay.
sys::Status writeLoader(const std::filesystem::path& projectDir, const project::InitAnswers& answers,
                        std::string_view tavikVersion, const PluginIds& ids);

// Creates the loader folder, reads both signing keys and derives their
// plug-in IDs, then writes the loader (writeLoader). `loadKey(path)` returns
// a key or an error; `pluginId(key)` returns the key's ID or an error (the
// signing-key module's loadPrivateKey and generatePluginId).
template <class LoadKey, class DeriveId>
sys::Status generateLoader(const std::filesystem::path& projectDir, const project::InitAnswers& answers,
                           std::string_view tavikVersion, LoadKey&& loadKey, DeriveId&& pluginId) {
  if (auto made = sys::makeDirs(projectDir / project::kDevPluginDir); !made) {
    return made;
  }
  PluginIds ids;
  auto devKey = loadKey(projectDir / project::kDevKeyFile);
  if (!devKey) return sys::wrap("開発用秘密鍵の読み込みに失敗", devKey.error());
  auto devId = pluginId(*devKey);
  if (!devId) return sys::wrap("プラグインIDの生成に失敗", devId.error());
  ids.dev = std::move(*devId);

  auto prodKey = loadKey(projectDir / project::kProdKeyFile);
  if (!prodKey) return sys::wrap("本番用秘密鍵の読み込みに失敗", prodKey.error());
  auto prodId = pluginId(*prodKey);
  if (!prodId) return sys::wrap("プラグインIDの生成に失敗", prodId.error());
  ids.prod = std::move(*prodId);

  return writeLoader(projectDir, answers, tavikVersion, ids);
}

}  // namespace tavik::generator
