#include "plugin/zip_files.hpp"

#include <algorithm>

#include "sys/files/file_status.hpp"

#include "project/paths.hpp"
#include "sys/host/wide.hpp"

namespace tavik::plugin {

std::vector<std::string> findZipFiles(const sys::fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  sys::fs::directory_iterator it(dir, ec);
  if (ec) return names;
  for (const auto& entry : it) {
    std::string name = sys::utf8Of(entry.path().filename());
    // Only a regular file is a package: a symbolic link could point anywhere,
    // for example at a secret that must not be uploaded.
    std::error_code e2;
    if (entry.symlink_status(e2).type() != sys::fs::file_type::regular) continue;
    auto dot = name.rfind('.');
    if (dot != std::string::npos && name.substr(dot) == ".zip") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string findLatestZipFile(const sys::fs::path& dir, const std::vector<std::string>& names) {
  std::string best;
  long long bestTime = 0;
  for (const auto& name : names) {
    auto status = sys::linkStatus(dir / sys::pathFromUtf8(name));
    if (!status || status->type != sys::FileType::kRegular) continue;
    long long t = static_cast<long long>(status->modifiedSeconds);
    if (t > bestTime) {
      bestTime = t;
      best = name;
    }
  }
  return best;
}

bool sourcesNewerThan(const sys::fs::path& projectDir, const sys::fs::path& package) {
  namespace fs = sys::fs;
  std::error_code ec;
  const auto packageTime = fs::last_write_time(package, ec);
  if (ec) return true;
  auto newer = [&](const fs::path& path) {
    std::error_code e;
    const auto status = fs::symlink_status(path, e);
    if (e || status.type() == fs::file_type::symlink) return false;
    const auto time = fs::last_write_time(path, e);
    return !e && time > packageTime;
  };
  if (newer(projectDir / project::kManifestFile)) return true;
  for (std::string_view dir : {project::kSourceDir, project::kPublicDir}) {
    const fs::path root = projectDir / dir;
    if (newer(root)) return true;
    fs::recursive_directory_iterator it(root, ec);
    if (ec) continue;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      if (newer(it->path())) return true;
    }
  }
  return false;
}

}  // namespace tavik::plugin
