/*
 * The config command only fails with the not-implemented error.
 */
#include "cli/handlers.hpp"

namespace tavik::cli {

sys::Status runConfig(const std::filesystem::path& /*root*/) { return sys::fail(notImplemented("config")); }

}  // namespace tavik::cli
