#include <fmt/format.h>

#include "commands/config/config_actions.hpp"
#include "commands/credential_check.hpp"
#include "prompt/config_questions.hpp"
#include "prompt/questions.hpp"
#include "sys/try.hpp"
#include "ui/console.hpp"

namespace tavik::commands {
namespace {

// Asks whether to enter new credentials and, if so, the user name and
// password, which the environment at `domain` has to accept; the auth record
// is changed only when both were answered.
sys::Status askNewCredentials(const std::string& domain, settings::AuthConfig& auth) {
  TAVIK_TRY_ASSIGN(bool update, prompt::askConfirm("認証情報を更新しますか?", false));
  if (!update) return {};
  TAVIK_TRY_ASSIGN(std::string username, prompt::askUsername());
  TAVIK_TRY_ASSIGN(std::string password, askCheckedPassword(domain, username));
  // A new pair: remembered, or offered to .env, afresh.
  auth = settings::AuthConfig{std::move(username), std::move(password)};
  return {};
}

std::vector<prompt::EnvironmentLabel> labels(const std::vector<settings::ProdEnvConfig>& prod) {
  std::vector<prompt::EnvironmentLabel> out;
  out.reserve(prod.size());
  for (const auto& env : prod) out.push_back({env.name, env.domain});
  return out;
}

}  // namespace

// A domain or user name changed without new credentials keeps the password
// held in memory for the environment; saving the settings remembers it under
// the new pair.
sys::Status editDevConfig(settings::Config& settings) {
  showHeading("開発環境の設定");
  auto& dev = settings.nimbase.dev;
  TAVIK_TRY_ASSIGN(dev.domain, prompt::askDomain(dev.domain));
  TAVIK_TRY(askNewCredentials(dev.domain, dev.auth));
  ui::success("開発環境の設定を更新しました");
  return {};
}

sys::Status manageProdConfig(settings::Config& settings) {
  showHeading("本番環境の管理");
  TAVIK_TRY_ASSIGN(auto action, prompt::askProdAction());
  switch (action) {
    case prompt::ProdAction::kAdd:
      return addProdEnv(settings);
    case prompt::ProdAction::kEdit:
      return editProdEnv(settings);
    case prompt::ProdAction::kDelete:
      return deleteProdEnv(settings);
    case prompt::ProdAction::kBack:
      return {};
  }
  return {};
}

sys::Status addProdEnv(settings::Config& settings) {
  TAVIK_TRY_ASSIGN(auto env, prompt::askProdEnvironment());
  settings.nimbase.prod.push_back(
      settings::ProdEnvConfig{env.name, env.domain, {env.username, env.password}});
  ui::success("本番環境を追加しました: " + env.name);
  return {};
}

sys::Status editProdEnv(settings::Config& settings) {
  auto& prod = settings.nimbase.prod;
  if (prod.empty()) {
    ui::println("本番環境が設定されていません");
    return {};
  }
  TAVIK_TRY_ASSIGN(size_t chosen, prompt::askEnvironment("編集する環境を選択", labels(prod)));
  auto& env = prod[chosen];
  TAVIK_TRY_ASSIGN(env.name, prompt::askInput("環境名", env.name, true));
  TAVIK_TRY_ASSIGN(env.domain, prompt::askDomain(env.domain));
  TAVIK_TRY(askNewCredentials(env.domain, env.auth));
  ui::success("本番環境を更新しました: " + env.name);
  return {};
}

sys::Status deleteProdEnv(settings::Config& settings) {
  auto& prod = settings.nimbase.prod;
  if (prod.empty()) {
    ui::println("本番環境が設定されていません");
    return {};
  }
  TAVIK_TRY_ASSIGN(size_t chosen, prompt::askEnvironment("削除する環境を選択", labels(prod)));
  const std::string name = prod[chosen].name;
  TAVIK_TRY_ASSIGN(bool sure, prompt::askConfirm(fmt::format("本当に「{}」を削除しますか?", name), false));
  if (!sure) {
    ui::println("削除をキャンセルしました");
    return {};
  }
  prod.erase(prod.begin() + static_cast<std::ptrdiff_t>(chosen));
  ui::error("本番環境を削除しました: " + name);
  return {};
}

}  // namespace tavik::commands
