#pragma once
// One-field terminal forms: text input (optionally masked), single choice,
// multiple choice and yes/no. Each Run... call shows its field below the
// cursor, blocks until the user submits or aborts, and leaves a one-line
// summary of the answer on screen.
//
// Errors: ErrorKind::kAborted when the user presses Ctrl+C (or Esc in a
// choice); ErrorKind::kNotATerminal at once when standard input or standard
// output is not a terminal.

#include <functional>
#include <string>
#include <vector>

#include "sys/error.hpp"

namespace tavik::term {

// The error returned when the user aborts a form.
sys::Error abortedError();

struct TextField {
  std::string title;
  std::string description;  // shown under the title when not empty
  std::string placeholder;  // shown dimmed while the input is empty
  std::string value;        // pre-filled answer
  bool masked = false;      // echo one '*' per character
  // The caller takes an empty answer as the placeholder: the summary left on
  // screen then shows the placeholder.
  bool placeholderIsDefault = false;
  // Checked on submit; while it fails its error text is shown under the field
  // and the form stays open.
  std::function<sys::Status(const std::string&)> validate;
};

struct Option {
  std::string label;  // may carry colour (see ui::render)
  std::string value;
  bool marked = false;  // initial mark in a multiple choice
};

struct SelectField {
  std::string title;
  std::string description;
  std::vector<Option> options;
  std::string current;  // the cursor starts on the option with this value, else the first
};

struct MultiSelectField {
  std::string title;
  std::string description;
  std::vector<Option> options;
  // Gets the marked values in option order.
  std::function<sys::Status(const std::vector<std::string>&)> validate;
};

struct ConfirmField {
  std::string title;
  std::string description;
  std::string affirmative = "はい";
  std::string negative = "いいえ";
  bool value = false;  // the button focused at the start
};

sys::Result<std::string> runText(const TextField& field);
// The position of the chosen option.
sys::Result<size_t> runSelect(const SelectField& field);
// The positions of the marked options, ascending.
sys::Result<std::vector<size_t>> runMultiSelect(const MultiSelectField& field);
sys::Result<bool> runConfirm(const ConfirmField& field);

}  // namespace tavik::term
