/*
 * Produces the texts of package.json, tsconfig.json, .gitignore and README.md, and writes any list
 * of scaffold files under a project folder. package.json takes its dependencies from the framework
 * package table, filtered by framework and language; sorted maps keep their order stable from run
 * to run. tsconfig.json comes from a plain JSON object, and the other two are rendered templates.
 */
#include "generator/scaffold_files.hpp"

#include <map>

#include <nlohmann/json.hpp>

#include "formats/json_writer.hpp"
#include "generator/framework_files.hpp"
#include "generator/framework_packages.hpp"
#include "generator/template.hpp"
#include "project/package_json.hpp"
#include "sys/files/files.hpp"

namespace tavik::generator {
namespace {

nlohmann::ordered_json sortedObject(const std::map<std::string, std::string>& entries) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  for (const auto& [name, version] : entries) o[name] = version;  // std::map: byte order
  return o;
}

}  // namespace

sys::Status writeScaffoldFiles(const std::filesystem::path& projectDir,
                               const std::vector<ScaffoldFile>& files) {
  for (const auto& file : files) {
    // Folders inside the project only: the project folder itself must exist.
    if (file.path.has_parent_path()) {
      // Each file's nested folders are created just before it is written. A root-level file such
      // as package.json has no parent path and skips this step.
      if (auto made = sys::makeDirs(projectDir / file.path.parent_path()); !made) return made;
    }
    // Files are replaced one by one. On a failure, those written earlier stay on disk.
    if (auto s = sys::writeFileAtomic(projectDir / file.path, file.content); !s) return s;
  }
  return {};
}

std::string packageJsonText(const project::InitAnswers& answers) {
  const bool ts = answers.language == project::Language::kTypeScript;
  std::map<std::string, std::string> deps;
  std::map<std::string, std::string> devDeps;
  for (const auto& p : kFrameworkPackages) {
    // A package with no framework applies to every project; one tied to another framework is
    // skipped.
    if (p.framework && p.framework != answers.framework) continue;
    // TypeScript development packages are added only when the project's language is TypeScript.
    if (p.role == PackageRole::kTypeScriptDev && !ts) continue;
    (p.role == PackageRole::kRuntime ? deps : devDeps)[std::string(p.name)] = std::string(p.version);
  }
  // `tavik` in the scripts is then the project's own, at the version that made it.
  if (!answers.tavikPackageVersion.empty()) devDeps[std::string(kTavikPackage)] = answers.tavikPackageVersion;

  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  doc["name"] = answers.projectName;
  doc["version"] = "1.0.0";
  doc["private"] = true;
  doc["type"] = "module";
  nlohmann::ordered_json scripts = nlohmann::ordered_json::object();
  scripts["dev"] = "tavik dev";
  scripts["build"] = "tavik build";
  scripts["deploy"] = "tavik deploy";
  scripts["lint"] = "eslint .";
  // The typecheck script text comes from the framework's row and appears only for TypeScript. Its
  // key is the shared project constant.
  if (ts) scripts[std::string(project::kTypecheckScript)] = frameworkFiles(answers.framework).typecheckScript;
  doc["scripts"] = std::move(scripts);
  doc["dependencies"] = sortedObject(deps);
  doc["devDependencies"] = sortedObject(devDeps);
  return formats::writeJson(doc);
}

std::string tsconfigText(project::Framework framework) {
  nlohmann::json options = {
      {"esModuleInterop", true}, {"forceConsistentCasingInFileNames", true},
      {"module", "ESNext"},      {"moduleResolution", "bundler"},
      {"skipLibCheck", true},    {"strict", true},
      {"target", "ES2020"},
  };
  // The jsx option is added only when the framework's row gives a value. A row with an empty
  // tsconfigJsx leaves the key out.
  if (const std::string_view jsx = frameworkFiles(framework).tsconfigJsx; !jsx.empty()) options["jsx"] = jsx;
  // Only the src folder is included.
  nlohmann::json doc = {{"compilerOptions", options}, {"include", nlohmann::json::array({"src"})}};
  return formats::writeJson(doc);  // generic object: keys in byte order
}

sys::Result<std::string> gitignoreText() { return render("gitignore"); }

sys::Result<std::string> readmeText(std::string_view projectName) {
  return render("README.md", {{"projectName", projectName}});
}

}  // namespace tavik::generator
