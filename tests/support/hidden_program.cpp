/*
 * Builds a folder of symbolic links mirroring every program on the test's PATH except one name,
 * for use as a PATH that lacks it.
 */
#include "support/hidden_program.hpp"

#include <cstdlib>
#include <sstream>

namespace tavik::test {

namespace fs = std::filesystem;

std::string pathWithout(const std::string& program, const fs::path& dir) {
  fs::create_directories(dir);
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "");
  for (std::string from; std::getline(dirs, from, ':');) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(from, ec)) {
      const fs::path link = dir / entry.path().filename();
      // symlink_status looks at the link itself, so a name taken by an earlier PATH folder, or
      // already in dir, is never replaced.
      if (entry.path().filename() != program && !fs::exists(fs::symlink_status(link)))
        fs::create_symlink(entry.path(), link, ec);
    }
  }
  return dir.string();
}

}  // namespace tavik::test
