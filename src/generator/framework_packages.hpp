#pragma once
// The npm packages that belong to each UI framework: the one table read by
// the scaffold's package.json (names with version ranges) and by the
// framework switch (names only, installed at the package manager's default
// version). `vite` and `typescript` belong to every project and to no
// framework; they are not in this table.

#include <string>
#include <string_view>
#include <vector>

#include "generator/vite_versions.hpp"
#include "project/framework.hpp"

namespace tavik::generator {

enum class PackageRole {
  Runtime,        // a dependency
  Dev,            // a development dependency in either language
  Lint,           // an ESLint plug-in that eslint.config.js imports (development)
  TypeScriptDev,  // a development dependency of TypeScript projects only
};

struct FrameworkPackage {
  project::Framework framework;  // React, Vue or Svelte
  std::string_view name;
  std::string_view version;  // the range the scaffold writes; empty for the ESLint plug-ins, which it does not list
  PackageRole role;
};

constexpr std::string_view requiredViteVersion(std::string_view name) {
  for (const auto& p : kRequiredViteVersions) {
    if (p.name == name) return p.version;
  }
  return {};
}

// By framework; within one, runtime before development packages and the
// TypeScript extras last, in the order the package manager is given them.
inline constexpr FrameworkPackage kFrameworkPackages[] = {
    {project::Framework::kReact, "react", "^18.3.0", PackageRole::Runtime},
    {project::Framework::kReact, "react-dom", "^18.3.0", PackageRole::Runtime},
    {project::Framework::kReact, "@vitejs/plugin-react", requiredViteVersion("@vitejs/plugin-react"), PackageRole::Dev},
    {project::Framework::kReact, "eslint-plugin-react-hooks", "", PackageRole::Lint},
    {project::Framework::kReact, "eslint-plugin-react-refresh", "", PackageRole::Lint},
    {project::Framework::kReact, "@types/react", "^18.3.0", PackageRole::TypeScriptDev},
    {project::Framework::kReact, "@types/react-dom", "^18.3.0", PackageRole::TypeScriptDev},
    {project::Framework::kVue, "vue", "^3.5.0", PackageRole::Runtime},
    {project::Framework::kVue, "@vitejs/plugin-vue", requiredViteVersion("@vitejs/plugin-vue"), PackageRole::Dev},
    {project::Framework::kVue, "eslint-plugin-vue", "", PackageRole::Lint},
    {project::Framework::kVue, "vue-tsc", "^2.0.0", PackageRole::TypeScriptDev},
    {project::Framework::kSvelte, "svelte", "^5.0.0", PackageRole::Runtime},
    {project::Framework::kSvelte, "@sveltejs/vite-plugin-svelte", requiredViteVersion("@sveltejs/vite-plugin-svelte"), PackageRole::Dev},
    {project::Framework::kSvelte, "eslint-plugin-svelte", "", PackageRole::Lint},
    {project::Framework::kSvelte, "svelte-eslint-parser", "", PackageRole::Lint},
    {project::Framework::kSvelte, "svelte-check", "^4.0.0", PackageRole::TypeScriptDev},
};

// The packages of a framework and language, in table order: `runtime` the
// dependencies, `dev` the development dependencies (ESLint plug-ins
// included). Empty for vanilla.
struct PackageLists {
  std::vector<std::string> runtime;
  std::vector<std::string> dev;
};
PackageLists frameworkPackages(project::Framework framework, project::Language language);

// Every framework package name once, in table order.
std::vector<std::string> getAllFrameworkPackages();

}  // namespace tavik::generator
