#include "project/root.hpp"

#include "project/paths.hpp"
#include "sys/files/files.hpp"

namespace tavik::project {

std::filesystem::path findProjectRoot(const std::filesystem::path& start) {
  for (std::filesystem::path dir = start;; dir = dir.parent_path()) {
    // Any entry counts, an unreadable settings file too: the command then
    // says what is wrong with it rather than looking further up. A clone
    // whose settings file was never committed still has its manifest.
    if (sys::exists(dir / kConfigFile) || sys::exists(dir / kManifestFile)) return dir;
    if (dir == dir.parent_path()) return start;
  }
}

}  // namespace tavik::project
