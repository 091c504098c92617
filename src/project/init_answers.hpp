#pragma once
// What `init` gathers: the answers from which a project is generated.

#include <optional>
#include <string>

#include "project/framework.hpp"
#include "project/package_manager.hpp"

namespace tavik::project {

struct InitAnswers {
  std::string ProjectName;
  std::string PluginNameJa;
  std::string PluginNameEn;
  std::string DescriptionJa;
  std::string DescriptionEn;
  bool CreateDir = false;
  std::string Domain;  // completed; empty: no development environment yet
  project::Framework Framework = project::Framework::kReact;
  project::Language Language = project::Language::kTypeScript;
  std::string Username;  // empty when Domain is empty
  std::string Password;  // empty when Domain is empty
  // None when an existing project is initialised again.
  std::optional<project::PackageManager> PackageManager;
  bool TargetDesktop = false;
  bool TargetMobile = false;
  bool passwordFromEnvironment = false;  // Password came from .env or the environment
};

}  // namespace tavik::project
