#pragma once
// One step of a command's progress on the console: "  label... ✓".

#include <functional>
#include <string>
#include <string_view>

#include "sys/error.hpp"

namespace tavik::commands {

// How a step's line ends, in the colours of the command that prints it.
struct StepMarks {
  std::string done;    // after the label of a step that succeeded (" ✓")
  std::string failed;  // after the label of a step that failed; empty: the line just ends
};

// Prints the label, runs the work, then ends the line with the done mark; on
// failure with the failed mark, and returns the error wrapped with
// `errorPrefix`.
sys::Status progressStep(std::string_view label, std::string_view errorPrefix,
                         const std::function<sys::Status()>& work, const StepMarks& marks);

}  // namespace tavik::commands
