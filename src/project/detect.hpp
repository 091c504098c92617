#pragma once
// What a project's own files say about its framework and language: the rule
// init applies to a folder it re-initialises and the rule upgrade (and the
// framework switch) apply to a project, side by side. Both read the
// framework from package.json the same way; they differ in what tells
// TypeScript and in what they answer when no framework is named.

#include <filesystem>
#include <optional>
#include <utility>

#include "project/framework.hpp"

namespace tavik::project {

// React, Vue or Svelte when package.json holds its name ("react", "vue",
// "svelte") in double quotes anywhere (tested in this order); none when it
// names none of them or cannot be read.
std::optional<Framework> frameworkNamedInPackageJson(const std::filesystem::path& projectDir);

// init: the framework named in package.json, and TypeScript when package.json
// names "typescript" or src/main/main.ts or src/main/main.tsx is there
// (sys::exists); none when no framework is named.
std::optional<std::pair<Framework, Language>> detectFromPackageJson(const std::filesystem::path& projectDir);

// upgrade: the framework named in package.json, else vanilla.
Framework detectCurrentFramework(const std::filesystem::path& projectDir);
// upgrade: TypeScript when tsconfig.json, src/main/main.ts or src/main/main.tsx
// has a status (links followed), an entry counting only where the framework's
// JavaScript entry has another extension (Vue entries are main.ts in either
// language); else JavaScript.
Language detectCurrentLanguage(const std::filesystem::path& projectDir);

}  // namespace tavik::project
