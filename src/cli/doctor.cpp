#include "cli/handlers.hpp"

namespace tavik::cli {

sys::Status runDoctor(const Args& /*args*/) { return sys::fail(notImplemented("doctor")); }

}  // namespace tavik::cli
