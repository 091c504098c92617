#include "cli/handlers.hpp"

namespace tavik::cli {

sys::Status runUpgrade(const Args& /*args*/) { return sys::fail(notImplemented("upgrade")); }

}  // namespace tavik::cli
