/*
 * Delegates the project-name check to the prompt's own name check.
 */
#include "commands/init/init.hpp"
#include "prompt/checks.hpp"

namespace tavik::commands {

sys::Status checkProjectName(const std::string& name) { return prompt::checkProjectName(name); }

}  // namespace tavik::commands
