#include "cli/handlers.hpp"

namespace tavik::cli {

sys::Status runDev(const Args& /*args*/) { return sys::fail(notImplemented("dev")); }

}  // namespace tavik::cli
