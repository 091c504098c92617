#pragma once
// The values the questions return and the records they fill.

#include <string>
#include <vector>

namespace tavik::prompt {

// UI framework: one of the kFramework... values.
using Framework = std::string;
inline constexpr const char* kFrameworkReact = "react";
inline constexpr const char* kFrameworkVue = "vue";
inline constexpr const char* kFrameworkSvelte = "svelte";
inline constexpr const char* kFrameworkVanilla = "vanilla";

// Source language: one of the kLanguage... values.
using Language = std::string;
inline constexpr const char* kLanguageTypeScript = "typescript";
inline constexpr const char* kLanguageJavaScript = "javascript";

// Package manager: one of the kPackageManager... values.
using PackageManager = std::string;
inline constexpr const char* kPackageManagerNpm = "npm";
inline constexpr const char* kPackageManagerPnpm = "pnpm";
inline constexpr const char* kPackageManagerYarn = "yarn";
inline constexpr const char* kPackageManagerBun = "bun";

// What `init` gathers.
struct InitAnswers {
  std::string ProjectName;
  std::string PluginNameJa;
  std::string PluginNameEn;
  std::string DescriptionJa;
  std::string DescriptionEn;
  bool CreateDir = false;
  std::string Domain;  // completed; empty: no development environment yet
  prompt::Framework Framework;
  prompt::Language Language;
  std::string Username;  // empty when Domain is empty
  std::string Password;  // empty when Domain is empty
  prompt::PackageManager PackageManager;  // empty when an existing project is initialised again
  bool TargetDesktop = false;
  bool TargetMobile = false;
  bool passwordFromEnvironment = false;  // Password came from .env or the environment
};

// The screens a plug-in runs on.
struct Targets {
  bool Desktop = false;
  bool Mobile = false;
};

// A production environment entered by the user; Domain is completed.
struct ProdEnvironment {
  std::string Name;
  std::string Domain;
  std::string Username;
  std::string Password;
};

// One production environment as offered for deployment.
struct DeployTarget {
  std::string Name;
  std::string Domain;
};

// Either a package file to deploy, or BuildNew with an empty path.
struct ZipFileChoice {
  std::string FilePath;
  bool BuildNew = false;
};

// Positions (ascending) of the chosen targets in the offered list, and whether
// a new environment is to be added as well.
struct DeployTargetChoice {
  std::vector<int> Indices;
  bool AddNew = false;
};

// Option values that never reach the user.
inline constexpr const char* kBuildNewValue = "_build_new_";
inline constexpr const char* kAddNewValue = "_add_new_";

}  // namespace tavik::prompt
