#include "cli/handlers.hpp"

namespace tavik::cli {

sys::Status runBuild(const Args& /*args*/) { return sys::fail(notImplemented("build")); }

}  // namespace tavik::cli
