#pragma once
// The records the questions fill (the answers of `init` are project::InitAnswers).

#include <string>
#include <vector>

namespace tavik::prompt {

// A production environment entered by the user; Domain is completed.
struct ProdEnvironment {
  std::string name;
  std::string domain;
  std::string username;
  std::string password;
};

// One production environment as offered for deployment.
struct DeployTarget {
  std::string name;
  std::string domain;
};

// Either a package file to deploy, or buildNew with an empty path.
struct ZipFileChoice {
  std::string filePath;
  bool buildNew = false;
};

// Positions (ascending) of the chosen targets in the offered list, and whether
// a new environment is to be added as well.
struct DeployTargetChoice {
  std::vector<int> indices;
  bool addNew = false;
};

// Option values that never reach the user.
inline constexpr const char* kBuildNewValue = "_build_new_";
inline constexpr const char* kAddNewValue = "_add_new_";

}  // namespace tavik::prompt
