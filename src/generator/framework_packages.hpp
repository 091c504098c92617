#pragma once
// The npm packages of a project: the one table read by the scaffold's
// package.json and by the framework switch, both with its version ranges, so
// a switched project declares what a new one does. Rows
// without a framework belong to every project (Vite, TypeScript, ESLint) and
// are no business of the framework switch.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "generator/vite_versions.hpp"
#include "project/framework.hpp"

namespace tavik::generator {

enum class PackageRole {
  kRuntime,        // a dependency
  kDev,            // a development dependency in either language
  kLint,           // an ESLint plug-in that eslint.config.js imports (development)
  kTypeScriptDev,  // a development dependency of TypeScript projects only
};

struct FrameworkPackage {
  std::optional<project::Framework> framework;  // React, Vue or Svelte; none: every project
  std::string_view name;
  std::string_view version;  // the range the scaffold writes
  PackageRole role;
};

constexpr std::string_view requiredViteVersion(std::string_view name) {
  for (const auto& p : kRequiredViteVersions) {
    if (p.name == name) return p.version;
  }
  return {};
}

// Every project's first, then by framework; within one, runtime before
// development packages and the TypeScript extras last, in the order the
// package manager is given them. The ESLint ranges install together with
// each other, TypeScript 5 and Vite 8 without peer conflicts (ESLint 10 and
// the first plug-in releases that accept it).
inline constexpr FrameworkPackage kFrameworkPackages[] = {
    {std::nullopt, "vite", requiredViteVersion("vite"), PackageRole::kDev},
    {std::nullopt, "eslint", "^10.0.0", PackageRole::kLint},
    {std::nullopt, "@eslint/js", "^10.0.0", PackageRole::kLint},
    {std::nullopt, "globals", "^17.0.0", PackageRole::kLint},
    {std::nullopt, "typescript", "^5.6.0", PackageRole::kTypeScriptDev},
    {std::nullopt, "typescript-eslint", "^8.56.0", PackageRole::kTypeScriptDev},
    {project::Framework::kReact, "react", "^18.3.0", PackageRole::kRuntime},
    {project::Framework::kReact, "react-dom", "^18.3.0", PackageRole::kRuntime},
    {project::Framework::kReact, "@vitejs/plugin-react", requiredViteVersion("@vitejs/plugin-react"),
     PackageRole::kDev},
    {project::Framework::kReact, "eslint-plugin-react-hooks", "^7.1.0", PackageRole::kLint},
    {project::Framework::kReact, "eslint-plugin-react-refresh", "^0.5.1", PackageRole::kLint},
    {project::Framework::kReact, "@types/react", "^18.3.0", PackageRole::kTypeScriptDev},
    {project::Framework::kReact, "@types/react-dom", "^18.3.0", PackageRole::kTypeScriptDev},
    {project::Framework::kVue, "vue", "^3.5.0", PackageRole::kRuntime},
    {project::Framework::kVue, "@vitejs/plugin-vue", requiredViteVersion("@vitejs/plugin-vue"),
     PackageRole::kDev},
    {project::Framework::kVue, "eslint-plugin-vue", "^10.8.0", PackageRole::kLint},
    // The plug-in's parser, a peer that not every package manager adds.
    {project::Framework::kVue, "vue-eslint-parser", "^10.4.2", PackageRole::kLint},
    {project::Framework::kVue, "vue-tsc", "^2.0.0", PackageRole::kTypeScriptDev},
    {project::Framework::kSvelte, "svelte", "^5.0.0", PackageRole::kRuntime},
    {project::Framework::kSvelte, "@sveltejs/vite-plugin-svelte",
     requiredViteVersion("@sveltejs/vite-plugin-svelte"), PackageRole::kDev},
    {project::Framework::kSvelte, "eslint-plugin-svelte", "^3.15.0", PackageRole::kLint},
    {project::Framework::kSvelte, "svelte-eslint-parser", "^1.0.0", PackageRole::kLint},
    {project::Framework::kSvelte, "svelte-check", "^4.0.0", PackageRole::kTypeScriptDev},
};

// The packages of a framework and language as the package manager is given
// them, "name@range" ("vue@^3.5.0"), in table order: `runtime` the
// dependencies, `dev` the development dependencies (ESLint plug-ins
// included). Empty for vanilla.
struct PackageLists {
  std::vector<std::string> runtime;
  std::vector<std::string> dev;
};
PackageLists frameworkPackages(project::Framework framework, project::Language language);

// Every framework package name once, in table order (no package of every
// project).
std::vector<std::string> getAllFrameworkPackages();

// The version of the tavik npm package this tool runs from: its executable
// lies in the bin folder of an `@tavik/<platform>` package, whose version is
// the tool's. Nothing for a tool built from source, which no registry holds.
std::optional<std::string> tavikPackageVersion();

// The npm package a project declares to run its own tavik.
inline constexpr std::string_view kTavikPackage = "tavik";

}  // namespace tavik::generator
