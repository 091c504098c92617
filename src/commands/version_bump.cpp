/*
 * Sets the version in package.json by a plain character scan instead of a JSON parser, so
 * formatting, key order and every other byte stay as they were. updatePackageJsonVersion reads the
 * file, passes it through replaceVersionFields and writes the result back atomically.
 */
#include "commands/version_bump.hpp"

#include <vector>

#include <fmt/format.h>

#include "project/paths.hpp"

namespace tavik::commands {
namespace {

// Vertical tab is not counted as space here.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

}  // namespace

std::string replaceVersionFields(std::string_view text, std::string_view version) {
  static constexpr std::string_view kKey = "\"version\"";
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    // The key is matched wherever it occurs in the text, at any nesting depth.
    if (text.compare(i, kKey.size(), kKey) == 0) {
      size_t j = i + kKey.size();
      while (j < text.size() && isSpace(text[j])) ++j;
      if (j < text.size() && text[j] == ':') {
        ++j;
        while (j < text.size() && isSpace(text[j])) ++j;
        if (j < text.size() && text[j] == '"') {
          size_t close = text.find('"', j + 1);
          if (close != std::string_view::npos) {
            // Copies the key, spacing and colon as they were, e.g. `"version" : "1.0.0"` with
            // 2.0.0 becomes `"version" : "2.0.0"`.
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
    // Without a colon, an opening quote or a closing quote, the key is copied one byte at a time
    // like any other text.
    out += text[i++];
  }
  return out;
}

sys::Status updatePackageJsonVersion(const sys::fs::path& projectDir, std::string_view version) {
  auto path = projectDir / project::kPackageJsonFile;
  auto text = sys::readFile(path, sys::kMaxProjectFileBytes);
  if (!text) {
    // A project without package.json is left alone and counts as success.
    if (text.error().is(sys::ErrorKind::kNotFound)) return {};
    return sys::fail(text.error());
  }
  return sys::writeFileAtomic(path, replaceVersionFields(*text, version), 0644);
}

}  // namespace tavik::commands
