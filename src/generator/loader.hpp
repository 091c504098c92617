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
#include "sys/files.hpp"

namespace tavik::generator {

// The record-screen loader (`entry` "main") or the settings-page loader
// (`entry` "config"): a synchronous GET of origin + "/<entry>.js?t=<now>",
// evaluated when the status is 200, then Vite's hot-update client (the
// template loader.js).
sys::Result<std::string> loaderScript(std::string_view entry);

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
