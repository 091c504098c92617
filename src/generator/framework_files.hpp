#pragma once
// What the generated files of a project differ in from one framework to the
// next: one row per framework. The texts themselves are templates
// (generator/template.hpp); the starters of a framework are in
// templates/starters/<framework name>/main and .../config.

#include <iterator>
#include <string_view>

#include "project/framework.hpp"

namespace tavik::generator {

struct FrameworkFiles {
  project::Framework framework;
  // .tavik/vite.config.ts: the import of the framework's Vite plug-in and the
  // call that makes it (both empty without a framework).
  std::string_view vitePluginImport;
  std::string_view vitePlugin;
  // The starter's entry template, written as main + the entry extension.
  std::string_view entryTemplate;
  // The App component: its template, which is also its name in a JavaScript
  // project, and its name in a TypeScript project (all empty for none).
  std::string_view componentTemplate;
  std::string_view typeScriptComponent;
  // Whether the component's template has the slot {{scriptLanguage}}, which
  // marks its script as TypeScript in a TypeScript project.
  bool componentScriptLanguage;
  // src/vite-env.d.ts of a TypeScript project.
  std::string_view viteEnvTemplate;
  // The "jsx" option of tsconfig.json, empty for none.
  std::string_view tsconfigJsx;
  // The "typecheck" script of a TypeScript project's package.json: a checker
  // that also reads the framework's components.
  std::string_view typecheckScript;
};

inline constexpr FrameworkFiles kFrameworkFiles[] = {
    {project::Framework::kReact, "import react from '@vitejs/plugin-react'", "react()", "main.jsx", "App.jsx",
     "App.tsx", false, "types/vite-env.d.ts", "react-jsx", "tsc --noEmit"},
    {project::Framework::kVue, "import vue from '@vitejs/plugin-vue'", "vue()", "main.ts", "App.vue",
     "App.vue", false, "types/vite-env.vue.d.ts", "", "vue-tsc --noEmit"},
    {project::Framework::kSvelte, "import { svelte } from '@sveltejs/vite-plugin-svelte'", "svelte()",
     "main.js", "App.svelte", "App.svelte", true, "types/vite-env.svelte.d.ts", "",
     "svelte-check --tsconfig ./tsconfig.json"},
    {project::Framework::kVanilla, "", "", "main.js", "", "", false, "types/vite-env.d.ts", "",
     "tsc --noEmit"},
};
static_assert(std::size(kFrameworkFiles) == project::kFrameworks.size(), "one row per framework");

// The row of a framework.
constexpr const FrameworkFiles& frameworkFiles(project::Framework framework) {
  for (const auto& row : kFrameworkFiles) {
    if (row.framework == framework) return row;
  }
  return kFrameworkFiles[0];  // unreachable: every framework has a row
}

}  // namespace tavik::generator
