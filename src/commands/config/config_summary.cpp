/*
 * Builds the read-only summary that the settings menu shows: the manifest's plug-in information,
 * the dev environment, the prod environments and the targets. Everything is gathered into one
 * string and printed at once, and then the code waits for an answer before going back to the menu.
 * A manifest that fails to load shows as a read error line instead of ending the summary.
 */
#include <fmt/format.h>

#include "commands/config/config_actions.hpp"
#include "project/manifest_file.hpp"
#include "prompt/questions.hpp"
#include "ui/console.hpp"
#include "ui/styles.hpp"

namespace tavik::commands {
namespace {

std::string info(std::string_view text) { return ui::render(ui::kInfoStyle, text); }
std::string warning(std::string_view text) { return ui::render(ui::kWarningStyle, text); }

// The required parameters shown: those inside `config` when that is an
// array there (even an empty one), else a top-level array.
const nlohmann::json* requiredParams(const nlohmann::json& manifest) {
  // The list inside config wins even when it is empty. With config.required_params [] and a
  // top-level ["a"], the empty list is returned and manifestBlock shows no parameter line.
  auto cfg = manifest.find("config");
  if (cfg != manifest.end() && cfg->is_object()) {
    auto inner = cfg->find("required_params");
    if (inner != cfg->end() && inner->is_array()) return &*inner;
  }
  auto top = manifest.find("required_params");
  if (top != manifest.end() && top->is_array()) return &*top;
  return nullptr;
}

std::string manifestBlock(const nlohmann::json& manifest) {
  std::string out;
  // The name line appears only when name is an object. The description shows only its Japanese
  // text.
  if (auto name = manifest.find("name"); name != manifest.end() && name->is_object()) {
    out +=
        fmt::format("  名前: {} / {}\n", project::memberText(*name, "ja"), project::memberText(*name, "en"));
  }
  if (auto desc = manifest.find("description"); desc != manifest.end() && desc->is_object()) {
    out += fmt::format("  説明: {}\n", project::memberText(*desc, "ja"));
  }
  // The version line is always written, even when the manifest has no version.
  out += fmt::format("  バージョン: {}\n", project::memberText(manifest, "version"));
  if (auto home = manifest.find("homepage_url"); home != manifest.end() && home->is_object()) {
    for (const auto& [key, label] : {std::pair{"ja", "Homepage (ja)"}, std::pair{"en", "Homepage (en)"}}) {
      auto url = home->find(key);
      // A URL line is shown only for a non-empty string, so an empty ja or en stored by
      // editManifest stays hidden.
      if (url != home->end() && url->is_string() && !url->get<std::string>().empty()) {
        out += fmt::format("  {}: {}\n", label, url->get<std::string>());
      }
    }
  }
  if (const auto* params = requiredParams(manifest); params && !params->empty()) {
    std::string joined;
    for (const auto& item : *params) joined += (joined.empty() ? "" : ", ") + project::valueText(item);
    out += fmt::format("  必須パラメータ: {}\n", joined);
  }
  return out;
}

std::string target(bool chosen, std::string_view label) {
  // A chosen target gets a check mark in the success style; an unchosen one gets a plain cross.
  return chosen ? fmt::format("  {} {}\n", ui::render(ui::kSuccessStyle, "✓"), label)
                : fmt::format("  ✗ {}\n", label);
}

}  // namespace

void showCurrentConfig(const settings::Config& settings, const fs::path& root) {
  showHeading("現在の設定");
  std::string out = info("プラグイン情報:") + "\n";
  if (auto manifest = project::loadManifest(root); manifest) {
    out += manifestBlock(*manifest);
  } else {
    out += fmt::format("  {}\n", warning("読み込みエラー"));
  }

  const auto& dev = settings.nimbase.dev;
  out += "\n" + info("開発環境:") + "\n";
  out += fmt::format("  ドメイン: {}\n", dev.domain);
  if (!dev.auth.username.empty()) {
    // The password itself is never shown.
    out += fmt::format("  ユーザー: {}\n  パスワード: {}\n", dev.auth.username, "********");
  } else {
    out += fmt::format("  認証: {}\n", warning("未設定"));
  }

  out += "\n" + info("本番環境:") + "\n";
  // Environments are numbered from 1. An environment without a user name gets no user line, unlike
  // the dev environment, which shows a warning.
  if (settings.nimbase.prod.empty()) out += fmt::format("  {}\n", warning("未設定"));
  int number = 0;
  for (const auto& prod : settings.nimbase.prod) {
    out += fmt::format("  [{}] {} ({})\n", ++number, prod.name, prod.domain);
    if (!prod.auth.username.empty()) out += fmt::format("      ユーザー: {}\n", prod.auth.username);
  }

  out += "\n" + info("ターゲット:") + "\n";
  out += target(settings.targets.desktop, "デスクトップ");
  out += target(settings.targets.mobile, "モバイル");
  out += "\n";
  ui::print(out);
  // Either answer, or none, leads back to the menu.
  (void)prompt::askConfirm("メニューに戻る", true);
}

}  // namespace tavik::commands
