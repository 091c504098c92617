#include "upgrade/project_upgrade.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "generator/vite_versions.hpp"
#include "project/manifest_file.hpp"
#include "project/paths.hpp"
#include "sys/file_status.hpp"
#include "sys/files.hpp"
#include "sys/json_reader.hpp"
#include "sys/local_time.hpp"

namespace tavik::upgrade {
namespace {

// The top-level order of a standardised manifest.
constexpr std::array<std::string_view, 9> kStandardManifestOrder = {
    "version", "manifest_version", "type", "icon", "name", "description", "config", "desktop", "mobile",
};

// The files a backup holds, in copy order.
constexpr std::array<std::string_view, 5> kBackedUpFiles = {
    project::kConfigFile,       project::kManifestFile,    project::kViteConfigFile,
    project::kEslintConfigFile, project::kPackageJsonFile,
};

bool statOk(const fs::path& path) { return sys::fileStatus(path).has_value(); }

}  // namespace

project::Framework detectCurrentFramework(const fs::path& projectDir) {
  auto text = sys::readFile(projectDir / project::kPackageJsonFile, sys::kMaxProjectFileBytes);
  if (!text) return project::Framework::kVanilla;
  for (const auto& row : project::kFrameworks) {
    if (row.value == project::Framework::kVanilla) continue;  // named nowhere
    if (text->find(fmt::format("\"{}\"", row.name)) != std::string::npos) return row.value;
  }
  return project::Framework::kVanilla;
}

project::Language detectCurrentLanguage(const fs::path& projectDir) {
  if (statOk(projectDir / project::kTsconfigFile)) return project::Language::kTypeScript;
  // A TypeScript entry tells only where the framework's JavaScript entries
  // have another extension: Vue entries are main.ts in either language.
  const project::FrameworkInfo& framework = project::info(detectCurrentFramework(projectDir));
  const fs::path mainSources = projectDir / project::kMainSourceDir;
  for (std::string_view extension : {".ts", ".tsx"}) {
    if (extension == framework.javaScriptExtension) continue;
    if (statOk(mainSources / ("main" + std::string(extension)))) return project::Language::kTypeScript;
  }
  return project::Language::kJavaScript;
}

std::string backupFolderName(std::time_t when) {
  const std::tm local = sys::localTime(when).fields;
  char stamp[32];
  const size_t length = std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  return std::string(project::kBackupDirPrefix) + std::string(stamp, length);
}

sys::Result<fs::path> createBackup(const fs::path& projectDir, const fs::path& wanted) {
  // mkdir either creates a new folder or fails: two upgrades can never end up
  // writing into the same one.
  fs::path dir = wanted;
  for (int n = 2;; ++n) {
    auto made = sys::makeNewDir(dir);
    if (!made) return sys::fail(made.error());
    if (*made) break;
    dir = wanted;
    dir += fmt::format("-{}", n);
  }
  // A settings file of an earlier release may hold a password, and the
  // project's .gitignore keeps that file out of version control; its copy
  // here must stay out too, whatever the project's .gitignore says.
  if (auto marked = sys::writeFileAtomic(dir / ".gitignore", "*\n", 0644); !marked) {
    return sys::fail(marked.error());
  }
  for (auto relative : kBackedUpFiles) {
    const fs::path source = projectDir / relative;
    auto status = sys::fileStatus(source);
    if (!status && status.error().is(sys::ErrorKind::kNotFound)) continue;
    auto data = sys::readFile(source, sys::kMaxProjectFileBytes);
    if (!data) return sys::fail(data.error());
    const fs::path copy = dir / relative;
    if (auto made = sys::makeDirs(copy.parent_path()); !made) return sys::fail(made.error());
    // The copy is as private as its source: a settings file kept to its owner
    // (it may hold a password) is not copied readable by everyone.
    const unsigned mode = status ? status->permissions & 0777 : 0;
    if (auto written = sys::writeFileAtomic(copy, *data, mode); !written) return sys::fail(written.error());
  }
  return dir;
}

std::string withRequiredViteVersions(std::string text) {
  for (const auto& [name, version] : generator::kRequiredViteVersions) {
    const std::string prefix = fmt::format("\"{}\": \"", name);
    size_t from = 0;
    for (;;) {
      const size_t found = text.find(prefix, from);
      if (found == std::string::npos) break;
      const size_t start = found + prefix.size();
      const size_t close = text.find('"', start);
      if (close == std::string::npos) break;
      text.replace(start, close - start, version);
      from = start + version.size() + 1;
    }
  }
  return text;
}

sys::Status updateVitePackageVersions(const fs::path& packageJson) {
  auto text = sys::readFile(packageJson, sys::kMaxProjectFileBytes);
  if (!text) return sys::fail(text.error());
  return sys::writeFileAtomic(packageJson, withRequiredViteVersions(std::move(*text)), 0644);
}

sys::Status standardizeManifest(const fs::path& manifest) {
  auto text = sys::readFile(manifest, sys::kMaxProjectFileBytes);
  if (!text) return sys::fail(text.error());
  auto document = sys::parseJson(*text, manifest.string());
  if (!document) return sys::fail(document.error());
  if (!document->is_object()) return sys::fail(fmt::format("{}: not a JSON object", manifest.string()));
  return sys::writeFileAtomic(manifest, project::marshalManifestInOrder(*document, kStandardManifestOrder),
                              0644);
}

}  // namespace tavik::upgrade
