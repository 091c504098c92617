#pragma once
// The records the questions fill (the answers of `init` are project::InitAnswers).

#include <string>
#include <vector>

namespace tavik::prompt {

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
