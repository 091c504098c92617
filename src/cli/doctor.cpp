/*
 * Stub handler for doctor that always fails with the not-implemented error.
 */
#include "cli/handlers.hpp"

namespace tavik::cli {

sys::Status runDoctor(const std::filesystem::path& /*root*/) { return sys::fail(notImplemented("doctor")); }

}  // namespace tavik::cli
