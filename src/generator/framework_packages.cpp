#include "generator/framework_packages.hpp"

#include <algorithm>

namespace tavik::generator {

PackageLists frameworkPackages(std::string_view framework, std::string_view language) {
  PackageLists lists;
  for (const auto& p : kFrameworkPackages) {
    if (p.framework != framework) continue;
    if (p.role == PackageRole::TypeScriptDev && language != "typescript") continue;
    (p.role == PackageRole::Runtime ? lists.runtime : lists.dev).emplace_back(p.name);
  }
  return lists;
}

std::vector<std::string> getAllFrameworkPackages() {
  std::vector<std::string> names;
  for (const auto& p : kFrameworkPackages) {
    if (std::find(names.begin(), names.end(), p.name) == names.end()) names.emplace_back(p.name);
  }
  return names;
}

}  // namespace tavik::generator
