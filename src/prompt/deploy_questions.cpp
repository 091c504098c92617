#include "prompt/checks.hpp"
#include "prompt/questions.hpp"
#include "term/form.hpp"
#include "ui/styles.hpp"

namespace tavik::prompt {

sys::Result<ProdEnvironment> askProdEnvironment() {
  ProdEnvironment env;

  term::TextField name;
  name.title = "本番環境名";
  name.description = "例: production";
  name.placeholder = "production";
  name.placeholderIsDefault = true;
  // An empty answer takes the shown "production".
  auto nameAnswer = term::runText(name);
  if (!nameAnswer) return sys::fail(nameAnswer.error());
  env.name = nameAnswer->empty() ? "production" : *nameAnswer;

  term::TextField domain;
  domain.title = "nimbase ドメイン";
  domain.description = "例: example または example." + defaultDomainSuffix();
  // Blanks alone are no domain either.
  domain.validate = [](const std::string& answer) -> sys::Status {
    auto parsed = parseDomain(answer);
    if (!parsed) return sys::fail(parsed.error());
    return {};
  };
  auto domainAnswer = term::runText(domain);
  if (!domainAnswer) return sys::fail(domainAnswer.error());
  auto parsed = parseDomain(*domainAnswer);
  if (!parsed) return sys::fail(parsed.error());
  env.domain = *parsed;

  term::TextField user;
  user.title = "nimbase ユーザー名";
  user.validate = required;
  auto userAnswer = term::runText(user);
  if (!userAnswer) return sys::fail(userAnswer.error());
  env.username = *userAnswer;

  term::TextField password;
  password.title = "nimbase パスワード";
  password.masked = true;
  password.validate = required;
  auto passwordAnswer = term::runText(password);
  if (!passwordAnswer) return sys::fail(passwordAnswer.error());
  env.password = *passwordAnswer;
  return env;
}

sys::Result<ZipFileChoice> askZipFile(const std::vector<std::string>& files) {
  term::SelectField field;
  field.title = "デプロイするファイルを選択";
  field.options.push_back(term::Option{ui::render(ui::kSuccessStyle, "新規ビルド"), kBuildNewValue, false});
  for (const auto& path : files) field.options.push_back(term::Option{path, path, false});
  auto chosen = term::runSelect(field);
  if (!chosen) return sys::fail(chosen.error());
  if (*chosen == 0) return ZipFileChoice{"", true};
  return ZipFileChoice{files[*chosen - 1], false};
}

sys::Result<DeployTargetChoice> askDeployTargets(const std::vector<DeployTarget>& targets) {
  term::MultiSelectField field;
  field.title = "デプロイ先を選択";
  field.options.push_back(
      term::Option{ui::render(ui::kSuccessStyle, "+ 新規環境を追加"), kAddNewValue, false});
  for (const auto& t : targets)
    field.options.push_back(term::Option{t.name + " (" + t.domain + ")", t.name, false});
  field.validate = [](const std::vector<std::string>& marked) -> sys::Status {
    if (marked.empty()) return sys::fail(errRequired());
    return {};
  };
  auto marked = term::runMultiSelect(field);
  if (!marked) return sys::fail(marked.error());
  // The marked rows themselves decide, so two environments that share a
  // name are still told apart.
  DeployTargetChoice choice;
  for (size_t i : *marked) {
    if (i == 0) {
      choice.addNew = true;
    } else {
      choice.indices.push_back(static_cast<int>(i - 1));
    }
  }
  return choice;
}

sys::Result<bool> askConfirm(const std::string& title, bool defaultAnswer) {
  term::ConfirmField field;
  field.title = title;
  field.affirmative = "はい";
  field.negative = "いいえ";
  field.value = defaultAnswer;
  return term::runConfirm(field);
}

}  // namespace tavik::prompt
