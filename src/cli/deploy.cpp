/*
 * Stub handler for deploy that always fails with the not-implemented error.
 */
#include "cli/handlers.hpp"

namespace tavik::cli {

sys::Status runDeploy(const Args& /*args*/) { return sys::fail(notImplemented("deploy")); }

}  // namespace tavik::cli
