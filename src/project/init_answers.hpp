#pragma once
// What `init` gathers: the answers from which a project is generated.

#include <optional>
#include <string>

#include "project/framework.hpp"
#include "project/package_manager.hpp"

namespace tavik::project {

struct InitAnswers {
  std::string projectName;
  std::string pluginNameJa;
  std::string pluginNameEn;
  std::string descriptionJa;
  std::string descriptionEn;
  bool createDir = false;
  std::string domain;  // completed; empty: no development environment yet
  project::Framework framework = project::Framework::kReact;
  project::Language language = project::Language::kTypeScript;
  std::string username;  // empty when Domain is empty
  std::string password;  // empty when Domain is empty
  // None when an existing project is initialised again.
  std::optional<project::PackageManager> packageManager;
  bool targetDesktop = false;
  bool targetMobile = false;
  bool passwordFromEnvironment = false;  // Password came from .env or the environment
  // The version of the tavik npm package init runs from, declared as a
  // development dependency; empty for a tool built from source.
  std::string tavikPackageVersion;
};

}  // namespace tavik::project
