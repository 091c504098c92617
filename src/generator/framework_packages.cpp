/*
 * Turns the kFrameworkPackages table into install lists for one framework and language, and into
 * the list of all framework package names. It also reads the tool's own version from the
 * package.json two folders above its executable.
 */
#include "generator/framework_packages.hpp"

#include <algorithm>

#include "formats/json_reader.hpp"
#include "sys/files/files.hpp"
#include "sys/host/own_executable.hpp"

namespace tavik::generator {

PackageLists frameworkPackages(project::Framework framework, project::Language language) {
  PackageLists lists;
  for (const auto& p : kFrameworkPackages) {
    // Rows of other frameworks are skipped, and so are rows of every project, since an empty
    // optional never equals a framework.
    if (p.framework != framework) continue;
    // kDev and kLint rows both go to `dev`. Vue in JavaScript gives runtime vue@^3.5.0 and dev
    // @vitejs/plugin-vue, eslint-plugin-vue and vue-eslint-parser; vue-tsc is dropped.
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
    // A linear search keeps only the first row of each name.
    if (std::find(names.begin(), names.end(), p.name) == names.end()) names.emplace_back(p.name);
  }
  return names;
}

std::optional<std::string> tavikPackageVersion() {
  auto executable = sys::ownExecutable();
  if (!executable) return std::nullopt;
  // <package>/bin/tavik
  const std::filesystem::path manifest = executable->parent_path().parent_path() / "package.json";
  auto text = sys::readFile(manifest, sys::kMaxProjectFileBytes);
  if (!text) return std::nullopt;
  auto package = formats::parseJson(*text, "package.json");
  if (!package || !package->is_object()) return std::nullopt;
  auto name = package->find("name");
  auto version = package->find("version");
  // Any missing piece gives nothing: the manifest, valid JSON, a "name" starting with "@tavik/",
  // or a non-empty "version" string.
  if (name == package->end() || !name->is_string() || !name->get<std::string>().starts_with("@tavik/")) {
    return std::nullopt;
  }
  if (version == package->end() || !version->is_string() || version->get<std::string>().empty()) {
    return std::nullopt;
  }
  return version->get<std::string>();
}

}  // namespace tavik::generator
