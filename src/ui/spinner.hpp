#pragma once
// Work under a spinner, and external programs run with their output hidden
// unless they fail.

#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "sys/error.hpp"

namespace tavik::ui {

// Runs `work` on a second thread while an animated spinner with `title` turns
// on standard output, and returns once the work has ended. Under the quiet
// switch the work runs directly with no spinner; when standard output is no
// terminal there is no animation and no escape sequence.
void spinWhile(const std::string& title, const std::function<void()>& work);

// spinWhile for work with a result (a sys::Result<T> or sys::Status): returns
// what the work returned.
template <class Work>
std::invoke_result_t<Work&> withSpinner(const std::string& title, Work&& work) {
  std::optional<std::invoke_result_t<Work&>> result;
  spinWhile(title, [&] { result.emplace(work()); });
  return std::move(*result);
}

// Runs the program in `dir` (UTF-8; empty: the current folder) with standard
// input from the null device and both output streams captured. On failure
// the captured standard error, then standard output, go unchanged to the
// tool's standard error, and the run's error ("exit status 1", or why it
// could not start) is returned.
sys::Status runCommandQuiet(const std::string& program, const std::vector<std::string>& args,
                            const std::string& dir);

// runCommandQuiet as the work of withSpinner.
sys::Status runCommandWithSpinner(const std::string& title, const std::string& program,
                                  const std::vector<std::string>& args, const std::string& dir);

}  // namespace tavik::ui
