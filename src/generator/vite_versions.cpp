#include "generator/vite_versions.hpp"

#include <charconv>
#include <tuple>

namespace tavik::generator {
namespace {

// Reads one decimal component ending at `stop` (or at the end of the text)
// and moves past it. False when there are no digits or something else follows.
bool component(std::string_view& text, int& value, char stop) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  auto [ptr, ec] = std::from_chars(begin, end, value);
  if (ec != std::errc() || ptr == begin || value < 0) return false;
  if (stop != '\0') {
    if (ptr == end || *ptr != stop) return false;
    ++ptr;
  } else if (ptr != end) {
    return false;
  }
  text.remove_prefix(static_cast<size_t>(ptr - begin));
  return true;
}

}  // namespace

bool isSupportedNodeVersion(std::string_view version) {
  if (version.empty() || version.front() != 'v') return false;
  version.remove_prefix(1);
  int major = 0, minor = 0, patch = 0;
  if (!component(version, major, '.') || !component(version, minor, '.') ||
      !component(version, patch, '\0')) {
    return false;
  }
  for (const auto& span : kSupportedNodeVersions) {
    if (std::tie(major, minor, patch) < std::tie(span.fromMajor, span.fromMinor, span.fromPatch)) continue;
    if (span.belowMajor != 0 && major >= span.belowMajor) continue;
    return true;
  }
  return false;
}

}  // namespace tavik::generator
