/*
 * Asks the init questions: project and plug-in names, descriptions, the platform domain and login,
 * framework, language, package manager, targets, and whether to create a folder or keep the
 * password in a file. Text questions show their default as a placeholder and return that default
 * when the answer is empty. Selects are filled from the project value tables, and the chosen
 * position is mapped back to a table row, or to the offered list when a row is left out.
 */
#include <fmt/format.h>

#include "prompt/checks.hpp"
#include "prompt/format.hpp"
#include "prompt/questions.hpp"
#include "sys/try.hpp"
#include "term/form.hpp"

namespace tavik::prompt {
namespace {

// A name question: an empty answer stands for the shown default, so it is
// refused only when there is no default to take.
sys::Result<std::string> askName(const std::string& title, const std::string& defaultName,
                                 bool folderName = false) {
  term::TextField field;
  field.title = title;
  field.placeholder = defaultName;
  field.placeholderIsDefault = true;
  // With folderName set, the name that will actually be used (the default, for an empty answer) is
  // checked as a folder name, so an unusable default is refused too.
  field.validate = [defaultName, folderName](const std::string& answer) -> sys::Status {
    if (answer.empty() && defaultName.empty()) return sys::fail(errRequired());
    if (folderName) return checkProjectName(answer.empty() ? defaultName : answer);
    return {};
  };
  TAVIK_TRY_ASSIGN(auto answer, term::runText(field));
  // Example: with the default "my-plugin", an empty answer returns "my-plugin".
  return answer.empty() ? defaultName : answer;
}

// There is no check, so with an empty default an empty answer returns an empty description.
sys::Result<std::string> askDescription(const std::string& title, const std::string& defaultText) {
  term::TextField field;
  field.title = title;
  field.placeholder = defaultText;
  field.placeholderIsDefault = true;
  TAVIK_TRY_ASSIGN(auto answer, term::runText(field));
  return answer.empty() ? defaultText : answer;
}

term::Option option(std::string label, std::string value) {
  return term::Option{std::move(label), std::move(value), false};
}

}  // namespace

sys::Result<bool> askCreateDir() {
  term::ConfirmField field;
  field.title = "プロジェクトディレクトリを作成しますか?";
  field.affirmative = "はい";
  field.negative = "いいえ";
  // The form starts on "いいえ".
  field.value = false;
  return term::runConfirm(field);
}

// Only the project name is checked as a folder name; the plug-in names need only a non-empty
// answer or a default.
sys::Result<std::string> askProjectName(const std::string& d) { return askName("プロジェクト名", d, true); }
sys::Result<std::string> askPluginNameJa(const std::string& d) { return askName("プラグイン名 (日本語)", d); }
sys::Result<std::string> askPluginNameEn(const std::string& d) {
  return askName("プラグイン名 (English)", d);
}
sys::Result<std::string> askDescriptionJa(const std::string& d) {
  return askDescription("プラグインの説明 (日本語)", d);
}
sys::Result<std::string> askDescriptionEn(const std::string& d) {
  return askDescription("プラグインの説明 (English)", d);
}

sys::Result<std::string> askDomain(const std::string& current) {
  term::TextField field;
  field.title = "nimbase ドメイン";
  field.description = "空欄でスキップ（後から tavik config で設定可能）";
  // A current domain is offered as the default; without one, the placeholder is only an example
  // and is not taken on an empty answer.
  field.placeholder = !current.empty() ? current : "example または example." + defaultDomainSuffix();
  field.placeholderIsDefault = !current.empty();
  // Blanks alone count as no answer: completing them would give a domain
  // that is only the suffix.
  field.validate = [](const std::string& answer) -> sys::Status {
    if (trimSpace(answer).empty()) return {};
    TAVIK_TRY_ASSIGN(auto domain, parseDomain(answer));
    return {};
  };
  TAVIK_TRY_ASSIGN(auto answer, term::runText(field));
  // Example: with current "app" and an empty answer, the result is "app." plus the suffix; with no
  // current domain it is an empty string, meaning skipped. The current value is completed without
  // parseDomain's checks.
  if (!trimSpace(answer).empty()) return parseDomain(answer);
  if (trimSpace(current).empty()) return std::string();
  return completeDomain(current);
}

sys::Result<project::Framework> askFrameworkExcept(std::optional<project::Framework> excluded) {
  term::SelectField field;
  field.title = "フレームワーク";
  std::vector<project::Framework> offered;
  for (const auto& row : project::kFrameworks) {
    // An empty optional matches no row, so nullopt offers every framework. offered follows the
    // shown order, so the chosen position maps back correctly past a skipped row.
    if (row.value == excluded) continue;
    field.options.push_back(option(formatFramework(row.value), std::string(row.name)));
    offered.push_back(row.value);
  }
  TAVIK_TRY_ASSIGN(auto chosen, term::runSelect(field));
  return offered[chosen];
}

sys::Result<project::Language> askLanguage() {
  term::SelectField field;
  field.title = "言語";
  for (const auto& row : project::kLanguages) {
    field.options.push_back(option(formatLanguage(row.value), std::string(row.name)));
  }
  TAVIK_TRY_ASSIGN(auto chosen, term::runSelect(field));
  // The options follow kLanguages one for one, so the position indexes the table directly.
  return project::kLanguages[chosen].value;
}

sys::Result<std::string> askUsername() {
  term::TextField field;
  field.title = "nimbase ユーザー名";
  field.validate = required;
  return term::runText(field);
}

sys::Result<std::string> askPassword() {
  term::TextField field;
  field.title = "nimbase パスワード";
  field.masked = true;
  field.validate = required;
  return term::runText(field);
}

sys::Result<bool> askKeepPasswordInDotenv(std::string_view file) {
  term::ConfirmField field;
  field.title = fmt::format("パスワードをプロジェクトの {} に保存しますか?", file);
  field.description = fmt::format(
      "資格情報ストアを利用できません。{} には平文で保存されます（所有者のみ読み書き可・Git の管理対象外）",
      file);
  // Starts on "いいえ"; `file` appears only in the texts.
  field.value = false;
  return term::runConfirm(field);
}

sys::Result<project::PackageManager> askPackageManager() {
  term::SelectField field;
  field.title = "パッケージマネージャー";
  for (const auto& row : project::kPackageManagers) {
    field.options.push_back(option(formatPackageManager(row.value), std::string(row.name)));
  }
  TAVIK_TRY_ASSIGN(auto chosen, term::runSelect(field));
  return project::kPackageManagers[chosen].value;
}

sys::Result<project::Targets> askTargets(bool desktop, bool mobile) {
  term::MultiSelectField field;
  field.title = "対象画面";
  // Each row starts marked according to the current targets passed in.
  field.options = {term::Option{"デスクトップ", "desktop", desktop},
                   term::Option{"モバイル", "mobile", mobile}};
  // At least one screen must stay marked.
  field.validate = [](const std::vector<std::string>& marked) -> sys::Status {
    if (marked.empty()) return sys::fail(errRequired());
    return {};
  };
  TAVIK_TRY_ASSIGN(auto marked, term::runMultiSelect(field));
  project::Targets targets;
  // Rows are matched by value rather than by position; a screen that is not marked stays false.
  for (size_t i : marked) {
    if (field.options[i].value == "desktop") targets.desktop = true;
    if (field.options[i].value == "mobile") targets.mobile = true;
  }
  return targets;
}

}  // namespace tavik::prompt
