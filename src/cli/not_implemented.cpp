/*
 * Builds the error that stub commands return, naming the command in "tavik <command> is not
 * implemented yet".
 */
#include "cli/handlers.hpp"

namespace tavik::cli {

sys::Error notImplemented(const std::string& command) {
  return sys::makeError("tavik " + command + " is not implemented yet");
}

}  // namespace tavik::cli
