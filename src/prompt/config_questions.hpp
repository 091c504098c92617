#pragma once
// The questions of the settings menu (`tavik config`).

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/error.hpp"

namespace tavik::prompt {

// The entries of the settings menu, in display order.
enum class ConfigAction {
  kView,
  kManifest,
  kRequiredParams,
  kDev,
  kProd,
  kTargets,
  kFramework,
  kEntry,
  kExit
};

struct ConfigMenuEntry {
  ConfigAction action;
  std::string_view label;
  std::string_view value;
};

inline constexpr ConfigMenuEntry kConfigMenu[] = {
    {ConfigAction::kView, "現在の設定を表示", "view"},
    {ConfigAction::kManifest, "プラグイン情報 (manifest) の編集", "manifest"},
    {ConfigAction::kRequiredParams, "必須パラメータの編集", "required_params"},
    {ConfigAction::kDev, "開発環境の設定", "dev"},
    {ConfigAction::kProd, "本番環境の管理", "prod"},
    {ConfigAction::kTargets, "ターゲット (desktop/mobile) の設定", "targets"},
    {ConfigAction::kFramework, "フレームワークの切り替え", "framework"},
    {ConfigAction::kEntry, "エントリーポイントの設定", "entry"},
    {ConfigAction::kExit, "終了", "exit"},
};

// The settings menu, cursor on the first entry.
sys::Result<ConfigAction> askConfigAction();

// The sub-menu of the production environments.
enum class ProdAction { kAdd, kEdit, kDelete, kBack };
sys::Result<ProdAction> askProdAction();

// One environment out of a list shown as "name (domain)"; its position.
struct EnvironmentLabel {
  std::string name;
  std::string domain;
};
sys::Result<size_t> askEnvironment(const std::string& title,
                                   const std::vector<EnvironmentLabel>& environments);

// A one-line text whose field starts holding `current` (editable, not a
// placeholder). When `required`, an empty answer is refused with "入力必須です".
sys::Result<std::string> askInput(const std::string& title, const std::string& current, bool required);
// The same with an answer check of its own (checkVersion, checkHomepageUrl).
sys::Result<std::string> askCheckedInput(const std::string& title, const std::string& current,
                                         std::function<sys::Status(const std::string&)> validate);

}  // namespace tavik::prompt
