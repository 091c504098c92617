#include "project/root.hpp"

#include <system_error>

#include "project/paths.hpp"

namespace tavik::project {

std::filesystem::path findProjectRoot(const std::filesystem::path& start) {
  for (std::filesystem::path dir = start;; dir = dir.parent_path()) {
    std::error_code ec;
    // Any entry counts, an unreadable settings file too: the command then
    // says what is wrong with it rather than looking further up.
    if (std::filesystem::symlink_status(dir / kConfigFile, ec).type() !=
            std::filesystem::file_type::not_found &&
        !ec)
      return dir;
    if (dir == dir.parent_path()) return start;
  }
}

}  // namespace tavik::project
