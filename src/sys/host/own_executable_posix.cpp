/*
 * Resolves the /proc/self/exe link; when reading it fails or yields an empty path, returns
 * nothing.
 */
#ifndef _WIN32

#include "sys/host/own_executable.hpp"

#include <system_error>

namespace tavik::sys {

std::optional<std::filesystem::path> ownExecutable() {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || path.empty()) return std::nullopt;
  return path;
}

}  // namespace tavik::sys

#endif  // _WIN32
