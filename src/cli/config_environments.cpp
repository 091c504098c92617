/*
 * Edits, in memory, the settings' development environment and the list of production environments,
 * through a series of prompts. Each prompt's failure or cancel returns through TAVIK_TRY before
 * any later step runs. manageProdConfig asks for an action and dispatches to add, edit or delete.
 * None of these functions saves the Config; that is left to the caller.
 */
#include <fmt/format.h>

#include "cli/config_actions.hpp"
#include "prompt/config_questions.hpp"
#include "prompt/questions.hpp"
#include "sys/try.hpp"
#include "ui/console.hpp"

namespace tavik::cli {
namespace {

// Asks whether to enter new credentials and, if so, the user name and
// password; the auth record is changed only when both were answered.
sys::Status askNewCredentials(config::AuthConfig& auth) {
  // Defaults to no, and a no keeps the stored user name and password unchanged.
  TAVIK_TRY_ASSIGN(bool update, prompt::AskConfirm("認証情報を更新しますか?", false));
  if (!update) return {};
  TAVIK_TRY_ASSIGN(std::string username, prompt::AskUsername());
  TAVIK_TRY_ASSIGN(std::string password, prompt::AskPassword());
  // Both fields are assigned only after both answers succeed, so a cancelled password prompt
  // leaves the old pair intact.
  auth.Username = std::move(username);
  auth.Password = std::move(password);
  return {};
}

std::vector<prompt::EnvironmentLabel> labels(const std::vector<config::ProdEnvConfig>& prod) {
  std::vector<prompt::EnvironmentLabel> out;
  out.reserve(prod.size());
  for (const auto& env : prod) out.push_back({env.Name, env.Domain});
  return out;
}

}  // namespace

// A domain or user name changed without new credentials keeps the password
// held in memory for the environment; saving the settings remembers it under
// the new pair.
sys::Status editDevConfig(config::Config& settings) {
  showHeading("開発環境の設定");
  auto& dev = settings.Nimbase.Dev;
  TAVIK_TRY_ASSIGN(dev.Domain, prompt::AskDomain(dev.Domain));
  TAVIK_TRY(askNewCredentials(dev.Auth));
  ui::Success("開発環境の設定を更新しました");
  return {};
}

sys::Status manageProdConfig(config::Config& settings) {
  showHeading("本番環境の管理");
  TAVIK_TRY_ASSIGN(auto action, prompt::askProdAction());
  switch (action) {
    case prompt::ProdAction::Add: return addProdEnv(settings);
    case prompt::ProdAction::Edit: return editProdEnv(settings);
    case prompt::ProdAction::Delete: return deleteProdEnv(settings);
    case prompt::ProdAction::Back: return {};
  }
  // Reached only for a value outside the four listed actions.
  return {};
}

sys::Status addProdEnv(config::Config& settings) {
  TAVIK_TRY_ASSIGN(auto env, prompt::AskProdEnvironment());
  // New environments are appended, so the list keeps the order in which they were added.
  settings.Nimbase.Prod.push_back(config::ProdEnvConfig{env.Name, env.Domain, {env.Username, env.Password}});
  ui::Success("本番環境を追加しました: " + env.Name);
  return {};
}

sys::Status editProdEnv(config::Config& settings) {
  auto& prod = settings.Nimbase.Prod;
  if (prod.empty()) {
    ui::println("本番環境が設定されていません");
    return {};
  }
  TAVIK_TRY_ASSIGN(size_t chosen, prompt::askEnvironment("編集する環境を選択", labels(prod)));
  // Name and domain are written into the entry as each question is answered, so a cancel on a
  // later question keeps the earlier changes.
  auto& env = prod[chosen];
  TAVIK_TRY_ASSIGN(env.Name, prompt::askInput("環境名", env.Name, true));
  TAVIK_TRY_ASSIGN(env.Domain, prompt::AskDomain(env.Domain));
  TAVIK_TRY(askNewCredentials(env.Auth));
  ui::Success("本番環境を更新しました: " + env.Name);
  return {};
}

sys::Status deleteProdEnv(config::Config& settings) {
  auto& prod = settings.Nimbase.Prod;
  if (prod.empty()) {
    ui::println("本番環境が設定されていません");
    return {};
  }
  TAVIK_TRY_ASSIGN(size_t chosen, prompt::askEnvironment("削除する環境を選択", labels(prod)));
  // The name is copied because erase destroys the entry, and the final message still needs it.
  const std::string name = prod[chosen].Name;
  TAVIK_TRY_ASSIGN(bool sure, prompt::AskConfirm(fmt::format("本当に「{}」を削除しますか?", name), false));
  if (!sure) {
    ui::println("削除をキャンセルしました");
    return {};
  }
  prod.erase(prod.begin() + static_cast<std::ptrdiff_t>(chosen));
  ui::Error("本番環境を削除しました: " + name);
  return {};
}

}  // namespace tavik::cli
