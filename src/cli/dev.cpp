#include "cli/handlers.hpp"

namespace tavik::cli {

sys::Status runDev(const std::filesystem::path& /*root*/, const DevFlags& /*flags*/) { return sys::fail(notImplemented("dev")); }

}  // namespace tavik::cli
