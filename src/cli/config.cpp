#include "cli/handlers.hpp"

namespace tavik::cli {

sys::Status runConfig(const Args& /*args*/) { return sys::fail(notImplemented("config")); }

}  // namespace tavik::cli
