/*
 * Checks a project name by the prompt module's rule.
 */
#include "cli/init.hpp"
#include "prompt/checks.hpp"

namespace tavik::cli {

sys::Status checkProjectName(const std::string& name) { return prompt::checkProjectName(name); }

}  // namespace tavik::cli
