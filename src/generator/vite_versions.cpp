/*
 * Reads dotted version texts and compares them. parseRelease takes major.minor.patch off the front
 * and keeps the tail in rest. viteHasBuildLock tests a Vite version against 8.4.0, with a
 * pre-release sorting below its release. isSupportedNodeVersion tests a "v"-prefixed Node.js
 * version against the spans of kSupportedNodeVersions.
 */
#include "generator/vite_versions.hpp"

#include <charconv>
#include <tuple>

namespace tavik::generator {

std::optional<Release> parseRelease(std::string_view text) {
  Release release;
  int* const parts[] = {&release.major, &release.minor, &release.patch};
  for (size_t i = 0; i < 3; ++i) {
    if (i > 0) {
      if (text.empty() || text.front() != '.') return std::nullopt;
      text.remove_prefix(1);
    }
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    // from_chars stops at the first non-digit, so "8.4x" gives patch 4 and rest "x". A number too
    // large for int fails here.
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), *parts[i]);
    if (ec != std::errc()) return std::nullopt;
    text.remove_prefix(static_cast<size_t>(ptr - text.data()));
  }
  release.rest = text;
  return release;
}

std::optional<bool> viteHasBuildLock(std::string_view version) {
  auto release = parseRelease(version);
  if (!release) return std::nullopt;
  const std::string_view rest = release->rest;
  if (!rest.empty() && rest.front() != '+' && rest.front() != '-') return std::nullopt;
  const int isRelease = rest.starts_with('-') ? 0 : 1;  // a pre-release comes before its release
  // "8.4.0-beta" compares as (8,4,0,0), which is below (8,4,0,1), giving false; "8.4.0+build"
  // compares as (8,4,0,1), giving true.
  return std::tie(release->major, release->minor, release->patch, isRelease) >= std::make_tuple(8, 4, 0, 1);
}

bool isSupportedNodeVersion(std::string_view version) {
  if (version.empty() || version.front() != 'v') return false;
  auto release = parseRelease(version.substr(1));
  if (!release || !release->rest.empty()) return false;
  for (const auto& span : kSupportedNodeVersions) {
    if (std::tie(release->major, release->minor, release->patch) <
        std::tie(span.fromMajor, span.fromMinor, span.fromPatch)) {
      continue;
    }
    // Example: "v21.0.0" reaches the first span but is cut by belowMajor 21, and it lies below
    // 22.12.0, so it is rejected.
    if (span.belowMajor != 0 && release->major >= span.belowMajor) continue;
    return true;
  }
  return false;
}

}  // namespace tavik::generator
