/*
 * Prints a step's label, runs its work, then closes that same line with the done or failed mark
 * before returning.
 */
#include "commands/progress_step.hpp"

#include "ui/console.hpp"

namespace tavik::commands {

sys::Status progressStep(std::string_view label, std::string_view errorPrefix,
                         const std::function<sys::Status()>& work, const StepMarks& marks) {
  ui::print(label);
  if (auto done = work(); !done) {
    ui::print(marks.failed + "\n");
    return sys::wrap(std::string(errorPrefix), done.error());
  }
  ui::print(marks.done + "\n");
  return {};
}

}  // namespace tavik::commands
