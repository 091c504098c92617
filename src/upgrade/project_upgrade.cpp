#include "upgrade/project_upgrade.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "formats/json_reader.hpp"
#include "generator/vite_versions.hpp"
#include "project/manifest_file.hpp"
#include "project/package_json.hpp"
#include "project/paths.hpp"
#include "sys/files/file_status.hpp"
#include "sys/files/files.hpp"
#include "sys/host/local_time.hpp"
#include "sys/host/wide.hpp"
#include "sys/try.hpp"

namespace tavik::upgrade {
namespace {

// The top-level order of a standardised manifest.
constexpr std::array<std::string_view, 9> kStandardManifestOrder = {
    "version", "manifest_version", "type", "icon", "name", "description", "config", "desktop", "mobile",
};

// The files a backup holds, in copy order.
constexpr std::array<std::string_view, 6> kBackedUpFiles = {
    project::kConfigFile,       project::kManifestFile,    project::kViteConfigFile,
    project::kEslintConfigFile, project::kPackageJsonFile, project::kGitignoreFile,
};

// A line that names the settings file itself, blanks and a CR around it aside.
bool isSettingsFileLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
    line.remove_suffix(1);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  if (!line.empty() && line.front() == '/') line.remove_prefix(1);
  return line == project::kConfigFile;
}

}  // namespace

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
    TAVIK_TRY_ASSIGN(auto made, sys::makeNewDir(dir));
    if (made) break;
    dir = wanted;
    dir += fmt::format("-{}", n);
  }
  // A settings file of an earlier release may hold a password, and the
  // project's .gitignore keeps that file out of version control; its copy
  // here must stay out too, whatever the project's .gitignore says.
  TAVIK_TRY(sys::writeFileAtomic(dir / ".gitignore", "*\n", 0644));
  for (auto relative : kBackedUpFiles) {
    const fs::path source = projectDir / relative;
    auto status = sys::fileStatus(source);
    if (!status && status.error().is(sys::ErrorKind::kNotFound)) continue;
    TAVIK_TRY_ASSIGN(auto data, sys::readFile(source, sys::kMaxProjectFileBytes));
    // The backup's own .gitignore keeps it out of version control: the
    // project's is kept beside it as "gitignore".
    const fs::path copy = relative == project::kGitignoreFile ? dir / "gitignore" : dir / relative;
    TAVIK_TRY(sys::makeDirs(copy.parent_path()));
    // The copy is as private as its source: a settings file kept to its owner
    // (it may hold a password) is not copied readable by everyone.
    const unsigned mode = status ? status->permissions & 0777 : 0;
    TAVIK_TRY(sys::writeFileAtomic(copy, data, mode));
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

sys::Status updateVitePackageVersions(const fs::path& projectDir) {
  return project::rewritePackageJson(projectDir, withRequiredViteVersions);
}

sys::Status standardizeManifest(const fs::path& manifest) {
  TAVIK_TRY_ASSIGN(auto text, sys::readFile(manifest, sys::kMaxProjectFileBytes));
  TAVIK_TRY_ASSIGN(auto document, formats::parseJson(text, sys::utf8Of(manifest)));
  if (!document.is_object()) return sys::fail(fmt::format("{}: not a JSON object", sys::utf8Of(manifest)));
  return sys::writeFileAtomic(manifest, project::marshalManifestInOrder(document, kStandardManifestOrder),
                              0644);
}

bool ignoresSettingsFile(std::string_view gitignore) {
  return withoutSettingsFileIgnore(gitignore).size() != gitignore.size();
}

std::string withoutSettingsFileIgnore(std::string_view gitignore) {
  std::string out;
  size_t start = 0;
  while (start < gitignore.size()) {
    size_t end = gitignore.find('\n', start);
    end = end == std::string_view::npos ? gitignore.size() : end + 1;
    std::string_view line = gitignore.substr(start, end - start);
    std::string_view content = line;
    if (!content.empty() && content.back() == '\n') content.remove_suffix(1);
    if (!isSettingsFileLine(content)) out += line;
    start = end;
  }
  return out;
}

}  // namespace tavik::upgrade
