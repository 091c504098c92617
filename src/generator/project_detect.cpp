/*
 * Guesses the framework and language of an existing project from the text of package.json and from
 * whether a few files exist. Both results are returned as lowercase names.
 */
#include "generator/project_detect.hpp"

#include <sys/stat.h>

#include "config/project_tree.hpp"
#include "sys/files.hpp"

namespace tavik::generator {
namespace {

bool statOk(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::string detectCurrentFramework(const std::filesystem::path& projectDir) {
  auto text = sys::readFile(projectDir / config::kPackageJsonFile);
  if (!text) return "vanilla";
  for (const char* name : {"react", "vue", "svelte"}) {
    // This is a plain substring test, and the first quoted match in the order react, vue, svelte
    // wins. A package.json that names two frameworks therefore reports the earlier one.
    if (text->find(std::string("\"") + name + "\"") != std::string::npos) return name;
  }
  return "vanilla";
}

std::string detectCurrentLanguage(const std::filesystem::path& projectDir) {
  const std::filesystem::path mainDir = projectDir / config::kMainSourceDir;
  for (const auto& file : {projectDir / config::kTsconfigFile, mainDir / "main.ts", mainDir / "main.tsx"}) {
    // Only stat success counts, not the file's contents or type.
    if (statOk(file)) return "typescript";
  }
  return "javascript";
}

}  // namespace tavik::generator
