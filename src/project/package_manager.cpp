/*
 * Lookups into kPackageManagers by value and by exact name, through the shared table helpers.
 */
#include "project/package_manager.hpp"

#include "project/table.hpp"

namespace tavik::project {

// A row moved out of enum order in the table stops the build here.
static_assert(inEnumOrder(kPackageManagers));

const PackageManagerInfo& info(PackageManager packageManager) {
  return rowOf(kPackageManagers, packageManager);
}
std::string_view name(PackageManager packageManager) { return info(packageManager).name; }

std::optional<PackageManager> parsePackageManager(std::string_view text) {
  return valueNamed(kPackageManagers, text);
}

}  // namespace tavik::project
