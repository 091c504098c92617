#pragma once
// Runs one command line: selection, flags, help and version, argument rule,
// the pre-run hook, the handler. The only place that prints errors.

#include "app/command_table.hpp"

namespace tavik::app {

// Returns the process's exit status: 0, or 1 after a failure report.
int execute(const Args& args);

}  // namespace tavik::app
