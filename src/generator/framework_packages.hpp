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

namespace tavik::generator {

enum class PackageRole {
  Runtime,        // a dependency
  Dev,            // a development dependency in either language
  Lint,           // an ESLint plug-in that eslint.config.js imports (development)
  TypeScriptDev,  // a development dependency of TypeScript projects only
};

struct FrameworkPackage {
  std::string_view framework;  // "react", "vue" or "svelte"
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
    {"react", "react", "^18.3.0", PackageRole::Runtime},
    {"react", "react-dom", "^18.3.0", PackageRole::Runtime},
    {"react", "@vitejs/plugin-react", requiredViteVersion("@vitejs/plugin-react"), PackageRole::Dev},
    {"react", "eslint-plugin-react-hooks", "", PackageRole::Lint},
    {"react", "eslint-plugin-react-refresh", "", PackageRole::Lint},
    {"react", "@types/react", "^18.3.0", PackageRole::TypeScriptDev},
    {"react", "@types/react-dom", "^18.3.0", PackageRole::TypeScriptDev},
    {"vue", "vue", "^3.5.0", PackageRole::Runtime},
    {"vue", "@vitejs/plugin-vue", requiredViteVersion("@vitejs/plugin-vue"), PackageRole::Dev},
    {"vue", "eslint-plugin-vue", "", PackageRole::Lint},
    {"vue", "vue-tsc", "^2.0.0", PackageRole::TypeScriptDev},
    {"svelte", "svelte", "^5.0.0", PackageRole::Runtime},
    {"svelte", "@sveltejs/vite-plugin-svelte", requiredViteVersion("@sveltejs/vite-plugin-svelte"), PackageRole::Dev},
    {"svelte", "eslint-plugin-svelte", "", PackageRole::Lint},
    {"svelte", "svelte-eslint-parser", "", PackageRole::Lint},
    {"svelte", "svelte-check", "^4.0.0", PackageRole::TypeScriptDev},
};

// The packages of a framework and language, in table order: `runtime` the
// dependencies, `dev` the development dependencies (ESLint plug-ins
// included). Empty for vanilla and any unknown framework.
struct PackageLists {
  std::vector<std::string> runtime;
  std::vector<std::string> dev;
};
PackageLists frameworkPackages(std::string_view framework, std::string_view language);

// Every framework package name once, in table order.
std::vector<std::string> getAllFrameworkPackages();

}  // namespace tavik::generator
