/*
 * Builds the settings-menu questions on term fields: the main menu from kConfigMenu, the
 * production sub-menu from a local table, a pick of one environment, and one-line text entries
 * with or without a check. Both menus return the action of the row at the chosen position, so each
 * table's order is also its display order.
 */
#include "prompt/config_questions.hpp"

#include "prompt/checks.hpp"
#include "sys/try.hpp"
#include "term/form.hpp"

namespace tavik::prompt {

sys::Result<ConfigAction> askConfigAction() {
  term::SelectField field;
  field.title = "操作を選択してください";
  // The result is read from the same array by index, so a new menu entry needs only a new
  // kConfigMenu row here.
  for (const auto& entry : kConfigMenu) {
    field.options.push_back(term::Option{std::string(entry.label), std::string(entry.value), false});
  }
  TAVIK_TRY_ASSIGN(auto chosen, term::runSelect(field));
  return kConfigMenu[chosen].action;
}

sys::Result<ProdAction> askProdAction() {
  struct Entry {
    ProdAction action;
    const char* label;
    const char* value;
  };
  // The row order is both the order shown and the index used to find the chosen action.
  static constexpr Entry kEntries[] = {
      {ProdAction::kAdd, "環境を追加", "add"},
      {ProdAction::kEdit, "環境を編集", "edit"},
      {ProdAction::kDelete, "環境を削除", "delete"},
      {ProdAction::kBack, "戻る", "back"},
  };
  term::SelectField field;
  field.title = "操作を選択してください";
  for (const auto& e : kEntries) field.options.push_back(term::Option{e.label, e.value, false});
  TAVIK_TRY_ASSIGN(auto chosen, term::runSelect(field));
  return kEntries[chosen].action;
}

sys::Result<size_t> askEnvironment(const std::string& title,
                                   const std::vector<EnvironmentLabel>& environments) {
  term::SelectField field;
  field.title = title;
  for (size_t i = 0; i < environments.size(); ++i) {
    const auto& env = environments[i];
    // The option value is just the position as text; the caller gets the position itself straight
    // from runSelect.
    field.options.push_back(term::Option{env.name + " (" + env.domain + ")", std::to_string(i), false});
  }
  return term::runSelect(field);
}

sys::Result<std::string> askInput(const std::string& title, const std::string& current, bool required) {
  term::TextField field;
  field.title = title;
  field.value = current;
  // Without `required`, any text is returned as entered, including an empty one.
  if (required) field.validate = prompt::required;
  return term::runText(field);
}

sys::Result<std::string> askCheckedInput(const std::string& title, const std::string& current,
                                         std::function<sys::Status(const std::string&)> validate) {
  term::TextField field;
  field.title = title;
  field.value = current;
  field.validate = std::move(validate);
  return term::runText(field);
}

}  // namespace tavik::prompt
