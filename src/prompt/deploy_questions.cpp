/*
 * Asks the deploy command for a new production environment, the package to deploy, the target
 * environments, and yes/no confirmations. The option lists put a special row first ("new build",
 * "add new") and map the chosen positions back to the caller's lists by subtracting one. The
 * domain answer is validated with parseDomain inside the field, then parsed again afterwards to
 * take the completed address.
 */
#include "prompt/checks.hpp"
#include "prompt/questions.hpp"
#include "sys/try.hpp"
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
  TAVIK_TRY_ASSIGN(auto nameAnswer, term::runText(name));
  env.name = nameAnswer.empty() ? "production" : nameAnswer;

  term::TextField domain;
  domain.title = "nimbase ドメイン";
  domain.description = "例: example または example." + defaultDomainSuffix();
  // Blanks alone are no domain either.
  domain.validate = [](const std::string& answer) -> sys::Status {
    TAVIK_TRY_ASSIGN(auto parsed, parseDomain(answer));
    return {};
  };
  TAVIK_TRY_ASSIGN(auto domainAnswer, term::runText(domain));
  // The field's check only accepts or refuses; parsing the answer again yields the trimmed,
  // completed domain that is stored.
  TAVIK_TRY_ASSIGN(auto parsed, parseDomain(domainAnswer));
  env.domain = parsed;

  term::TextField user;
  user.title = "nimbase ユーザー名";
  user.validate = required;
  TAVIK_TRY_ASSIGN(auto userAnswer, term::runText(user));
  env.username = userAnswer;

  term::TextField password;
  password.title = "nimbase パスワード";
  // Hides the typed password; an empty one is still refused.
  password.masked = true;
  password.validate = required;
  TAVIK_TRY_ASSIGN(auto passwordAnswer, term::runText(password));
  env.password = passwordAnswer;
  return env;
}

// Example: files {"a.zip","b.zip"} with labels {"A"} show "新規ビルド", "A", "b.zip", and choosing
// position 2 gives b.zip. When labels is shorter than files, the remaining rows show the path.
sys::Result<ZipFileChoice> askZipFile(const std::vector<std::string>& files,
                                      const std::vector<std::string>& labels) {
  term::SelectField field;
  field.title = "デプロイするファイルを選択";
  field.options.push_back(term::Option{ui::render(ui::kSuccessStyle, "新規ビルド"), kBuildNewValue, false});
  for (size_t i = 0; i < files.size(); ++i) {
    field.options.push_back(term::Option{i < labels.size() ? labels[i] : files[i], files[i], false});
  }
  TAVIK_TRY_ASSIGN(auto chosen, term::runSelect(field));
  if (chosen == 0) return ZipFileChoice{"", true};
  return ZipFileChoice{files[chosen - 1], false};
}

sys::Result<DeployTargetChoice> askDeployTargets(const std::vector<DeployTarget>& targets) {
  term::MultiSelectField field;
  field.title = "デプロイ先を選択";
  field.options.push_back(
      term::Option{ui::render(ui::kSuccessStyle, "+ 新規環境を追加"), kAddNewValue, false});
  for (const auto& t : targets)
    field.options.push_back(term::Option{t.name + " (" + t.domain + ")", t.name, false});
  // At least one row must be marked; marking only "+ 新規環境を追加" passes and leaves indices empty.
  field.validate = [](const std::vector<std::string>& marked) -> sys::Status {
    if (marked.empty()) return sys::fail(errRequired());
    return {};
  };
  TAVIK_TRY_ASSIGN(auto marked, term::runMultiSelect(field));
  // The marked rows themselves decide, so two environments that share a
  // name are still told apart.
  DeployTargetChoice choice;
  // indices keeps the order in which runMultiSelect returns the marked positions, each reduced by
  // one for the leading row.
  for (size_t i : marked) {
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
  // Sets the answer the form starts on.
  field.value = defaultAnswer;
  return term::runConfirm(field);
}

}  // namespace tavik::prompt
