#include <fmt/format.h>

#include "cli/config_actions.hpp"
#include "prompt/config_questions.hpp"
#include "prompt/questions.hpp"
#include "ui/console.hpp"

namespace tavik::cli {
namespace {

// Asks whether to enter new credentials and, if so, the user name and
// password; the auth record is changed only when both were answered.
sys::Status askNewCredentials(config::AuthConfig& auth) {
  auto update = prompt::AskConfirm("認証情報を更新しますか?", false);
  if (!update) return sys::fail(update.error());
  if (!*update) return {};
  auto username = prompt::AskUsername();
  if (!username) return sys::fail(username.error());
  auto password = prompt::AskPassword();
  if (!password) return sys::fail(password.error());
  auth.Username = *username;
  auth.Password = *password;
  return {};
}

std::vector<prompt::EnvironmentLabel> labels(const std::vector<config::ProdEnvConfig>& prod) {
  std::vector<prompt::EnvironmentLabel> out;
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
  auto domain = prompt::AskDomain(dev.Domain);
  if (!domain) return sys::fail(domain.error());
  dev.Domain = *domain;
  if (auto st = askNewCredentials(dev.Auth); !st) return st;
  ui::Success("開発環境の設定を更新しました");
  return {};
}

sys::Status manageProdConfig(config::Config& settings) {
  showHeading("本番環境の管理");
  auto action = prompt::askProdAction();
  if (!action) return sys::fail(action.error());
  switch (*action) {
    case prompt::ProdAction::Add: return addProdEnv(settings);
    case prompt::ProdAction::Edit: return editProdEnv(settings);
    case prompt::ProdAction::Delete: return deleteProdEnv(settings);
    case prompt::ProdAction::Back: return {};
  }
  return {};
}

sys::Status addProdEnv(config::Config& settings) {
  auto env = prompt::AskProdEnvironment();
  if (!env) return sys::fail(env.error());
  settings.Nimbase.Prod.push_back(config::ProdEnvConfig{env->Name, env->Domain, {env->Username, env->Password}});
  ui::Success("本番環境を追加しました: " + env->Name);
  return {};
}

sys::Status editProdEnv(config::Config& settings) {
  auto& prod = settings.Nimbase.Prod;
  if (prod.empty()) {
    ui::println("本番環境が設定されていません");
    return {};
  }
  auto chosen = prompt::askEnvironment("編集する環境を選択", labels(prod));
  if (!chosen) return sys::fail(chosen.error());
  auto& env = prod[*chosen];
  auto name = prompt::askInput("環境名", env.Name, true);
  if (!name) return sys::fail(name.error());
  env.Name = *name;
  auto domain = prompt::AskDomain(env.Domain);
  if (!domain) return sys::fail(domain.error());
  env.Domain = *domain;
  if (auto st = askNewCredentials(env.Auth); !st) return st;
  ui::Success("本番環境を更新しました: " + env.Name);
  return {};
}

sys::Status deleteProdEnv(config::Config& settings) {
  auto& prod = settings.Nimbase.Prod;
  if (prod.empty()) {
    ui::println("本番環境が設定されていません");
    return {};
  }
  auto chosen = prompt::askEnvironment("削除する環境を選択", labels(prod));
  if (!chosen) return sys::fail(chosen.error());
  const std::string name = prod[*chosen].Name;
  auto sure = prompt::AskConfirm(fmt::format("本当に「{}」を削除しますか?", name), false);
  if (!sure) return sys::fail(sure.error());
  if (!*sure) {
    ui::println("削除をキャンセルしました");
    return {};
  }
  prod.erase(prod.begin() + static_cast<std::ptrdiff_t>(*chosen));
  ui::Error("本番環境を削除しました: " + name);
  return {};
}

}  // namespace tavik::cli
