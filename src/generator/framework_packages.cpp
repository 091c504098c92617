#include "generator/framework_packages.hpp"

#include <algorithm>

namespace tavik::generator {

PackageLists frameworkPackages(project::Framework framework, project::Language language) {
  PackageLists lists;
  for (const auto& p : kFrameworkPackages) {
    if (p.framework != framework) continue;
    if (p.role == PackageRole::kTypeScriptDev && language != project::Language::kTypeScript) continue;
    (p.role == PackageRole::kRuntime ? lists.runtime : lists.dev)
        .push_back(std::string(p.name) + "@" + std::string(p.version));
  }
  return lists;
}

std::vector<std::string> getAllFrameworkPackages() {
  std::vector<std::string> names;
  for (const auto& p : kFrameworkPackages) {
    if (!p.framework) continue;
    if (std::find(names.begin(), names.end(), p.name) == names.end()) names.emplace_back(p.name);
  }
  return names;
}

}  // namespace tavik::generator
