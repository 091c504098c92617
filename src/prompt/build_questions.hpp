#pragma once
// The build mode and version questions of the build and deploy commands.

#include <string>
#include <string_view>

#include "sys/error.hpp"

namespace tavik::prompt {

struct VersionCandidates {
  std::string patch, minor, major;
};

// From "major.minor.patch"; a missing or non-numeric piece counts as 0.
VersionCandidates versionCandidates(std::string_view current);

// A mode given on the command line must be exactly "prod" or "pre";
// otherwise the invalid-mode message.
sys::Status checkBuildMode(const std::string& mode);
// "prod" or "pre".
sys::Result<std::string> askBuildMode();
// The deploy command's mode question: the same form.
sys::Result<std::string> askDeployBuildMode();
// Prints the current version, offers it and its patch, minor and major
// successors, or a custom entry; returns the chosen text.
sys::Result<std::string> askVersion(const std::string& current);

}  // namespace tavik::prompt
