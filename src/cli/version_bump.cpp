/*
 * Version helpers for builds. versionCandidates turns "major.minor.patch" into its patch, minor
 * and major bumps. replaceVersionFields rewrites "version" string fields in JSON text without
 * reformatting the rest. updatePackageJSONVersion applies that to package.json with an atomic
 * write.
 */
#include "cli/version_bump.hpp"

#include <charconv>
#include <vector>

#include <fmt/format.h>

#include "config/project_tree.hpp"

namespace tavik::cli {
namespace {

// The whole piece must be a number: empty text, letters or trailing characters give 0, so "3"
// gives 3 and "3-beta" gives 0.
long piece(std::string_view s) {
  if (s.empty()) return 0;
  long v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size()) return 0;
  return v;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

}  // namespace

// For example, "1.2.3" gives 1.2.4, 1.3.0 and 2.0.0, "1.2" gives 1.2.1, 1.3.0 and 2.0.0, and ""
// gives 0.0.1, 0.1.0 and 1.0.0. Parts past the third are ignored.
VersionCandidates versionCandidates(std::string_view current) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = current.find('.', start);
    parts.push_back(current.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  long v[3] = {0, 0, 0};
  for (size_t i = 0; i < 3 && i < parts.size(); ++i) v[i] = piece(parts[i]);
  return {fmt::format("{}.{}.{}", v[0], v[1], v[2] + 1), fmt::format("{}.{}.0", v[0], v[1] + 1),
          fmt::format("{}.0.0", v[0] + 1)};
}

// Scans the raw text, so every "version" key followed by a colon and a string is replaced, at any
// nesting depth. A number value or a missing closing quote leaves that spot unchanged. For
// example, `"version" : "1.0.0"` with 1.1.0 becomes `"version" : "1.1.0"`, keeping the spacing.
std::string replaceVersionFields(std::string_view text, std::string_view version) {
  static constexpr std::string_view kKey = "\"version\"";
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, kKey.size(), kKey) == 0) {
      size_t j = i + kKey.size();
      while (j < text.size() && isSpace(text[j])) ++j;
      if (j < text.size() && text[j] == ':') {
        ++j;
        while (j < text.size() && isSpace(text[j])) ++j;
        if (j < text.size() && text[j] == '"') {
          size_t close = text.find('"', j + 1);
          if (close != std::string_view::npos) {
            // Copies the key, spacing and colon up to the opening quote, then writes the new
            // quoted value.
            out.append(text.substr(i, j - i));
            out += '"';
            out.append(version);
            out += '"';
            i = close + 1;
            continue;
          }
        }
      }
    }
    out += text[i++];
  }
  return out;
}

sys::Status updatePackageJSONVersion(const sys::fs::path& projectDir, std::string_view version) {
  auto path = projectDir / config::kPackageJsonFile;
  auto text = sys::readFile(path, sys::kMaxProjectFileBytes);
  if (!text) {
    // No package.json means nothing to update, and that counts as success.
    if (text.error().is(sys::ErrorKind::NotFound)) return {};
    return sys::fail(text.error());
  }
  return sys::writeFileAtomic(path, replaceVersionFields(*text, version), 0644);
}

}  // namespace tavik::cli
