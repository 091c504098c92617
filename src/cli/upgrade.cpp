#include "cli/handlers.hpp"

namespace tavik::cli {

sys::Status runUpgrade(const std::filesystem::path& /*root*/, const UpgradeFlags& /*flags*/) { return sys::fail(notImplemented("upgrade")); }

}  // namespace tavik::cli
