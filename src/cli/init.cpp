#include "cli/handlers.hpp"

namespace tavik::cli {

sys::Status runInit(const Args& /*args*/) { return sys::fail(notImplemented("init")); }

}  // namespace tavik::cli
