#pragma once
// The questions of the settings menu (`tavik config`).

#include <string>
#include <string_view>
#include <vector>

#include "sys/error.hpp"

namespace tavik::prompt {

// The entries of the settings menu, in display order.
enum class ConfigAction { View, Manifest, RequiredParams, Dev, Prod, Targets, Framework, Entry, Exit };

struct ConfigMenuEntry {
  ConfigAction action;
  std::string_view label;
  std::string_view value;
};

inline constexpr ConfigMenuEntry kConfigMenu[] = {
    {ConfigAction::View, "現在の設定を表示", "view"},
    {ConfigAction::Manifest, "プラグイン情報 (manifest) の編集", "manifest"},
    {ConfigAction::RequiredParams, "必須パラメータの編集", "required_params"},
    {ConfigAction::Dev, "開発環境の設定", "dev"},
    {ConfigAction::Prod, "本番環境の管理", "prod"},
    {ConfigAction::Targets, "ターゲット (desktop/mobile) の設定", "targets"},
    {ConfigAction::Framework, "フレームワークの切り替え", "framework"},
    {ConfigAction::Entry, "エントリーポイントの設定", "entry"},
    {ConfigAction::Exit, "終了", "exit"},
};

// The settings menu, cursor on the first entry.
sys::Result<ConfigAction> askConfigAction();

// The sub-menu of the production environments.
enum class ProdAction { Add, Edit, Delete, Back };
sys::Result<ProdAction> askProdAction();

// One environment out of a list shown as "name (domain)"; its position.
struct EnvironmentLabel {
  std::string name;
  std::string domain;
};
sys::Result<size_t> askEnvironment(const std::string& title, const std::vector<EnvironmentLabel>& environments);

// A one-line text whose field starts holding `current` (editable, not a
// placeholder). When `required`, an empty answer is refused with "入力必須です".
sys::Result<std::string> askInput(const std::string& title, const std::string& current, bool required);

}  // namespace tavik::prompt
