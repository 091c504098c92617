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

}  // namespace tavik::plugin
