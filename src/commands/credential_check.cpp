/*
 * Checks a password against the service before accepting it, and adds hints to refused
 * credentials. A refusal asks again up to kPasswordAttempts times. Other check failures only warn
 * and accept the password.
 */
#include "commands/credential_check.hpp"

#include <fmt/format.h>

#include "nimbase/client.hpp"
#include "prompt/questions.hpp"
#include "sys/try.hpp"
#include "ui/console.hpp"
#include "ui/spinner.hpp"

namespace tavik::commands {

sys::Result<std::string> askCheckedPassword(const std::string& domain, const std::string& username) {
  // Without a domain there is nothing to try it on.
  if (domain.empty()) return prompt::askPassword();
  for (int attempt = 1;; ++attempt) {
    TAVIK_TRY_ASSIGN(std::string password, prompt::askPassword());
    auto checked = ui::withSpinner("認証情報を確認中...", [&] {
      nimbase::Client client = nimbase::newClient(domain, username, password);
      return nimbase::checkCredentials(client, kCredentialCheckLimit);
    });
    if (checked) return password;
    // A failure other than a refusal, such as an unreachable service, cannot judge the password,
    // so it is accepted with a warning.
    if (nimbase::failureOf(checked.error()) != nimbase::Failure::kUnauthorized) {
      ui::warn(fmt::format("認証情報を確認できませんでした ({}): {}", domain, checked.error().text()));
      return password;
    }
    if (attempt == kPasswordAttempts) {
      return sys::fail(sys::withHint(
          sys::wrapError(fmt::format("{} がユーザー {} の認証情報を拒否しました", domain, username),
                         checked.error()),
          "ユーザー名とパスワードを確かめ、tavik config "
          "で開発環境・本番環境の認証情報を入力し直してください"));
    }
    ui::error(fmt::format("ユーザー名またはパスワードが正しくありません ({} / {})。もう一度入力してください",
                          domain, username));
  }
}

sys::Error explainRefusal(sys::Error error, const CredentialOrigin& origin) {
  // Errors other than a refusal pass through unchanged.
  if (nimbase::failureOf(error) != nimbase::Failure::kUnauthorized) return error;
  return sys::withHint(std::move(error),
                       fmt::format("{} の認証情報が拒否されました。{}", origin.where, origin.fix));
}

}  // namespace tavik::commands
