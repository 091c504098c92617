#pragma once
// The answers that `init` collects, as far as project generation reads them.
// Field names and order follow the project questions' record, so this record
// can be replaced by that one without touching the generators.

#include <string>

namespace tavik::generator {

struct InitAnswers {
  std::string ProjectName;
  std::string PluginNameJa;
  std::string PluginNameEn;
  std::string DescriptionJa;
  std::string DescriptionEn;
  bool CreateDir = false;
  std::string Domain;
  std::string Framework;  // "react", "vue", "svelte" or "vanilla"
  std::string Language;   // "typescript" or "javascript"
  std::string Username;
  std::string Password;
  std::string PackageManager;
  bool TargetDesktop = false;
  bool TargetMobile = false;
};

}  // namespace tavik::generator
