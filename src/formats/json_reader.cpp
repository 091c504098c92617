/*
 * Parses JSON text into nlohmann values after a scan that rejects nesting deeper than
 * kMaxJsonDepth, and turns the library's exceptions into errors. The scan skips quoted strings and
 * their escapes, so brackets inside strings are not counted. jsonErrorText strips the library's
 * exception prefix from such an error's text.
 */
#include "formats/json_reader.hpp"

#include <string>

#include <fmt/format.h>

namespace tavik::formats {
namespace {

template <class J>
sys::Result<J> parse(std::string_view text, std::string_view source) {
  // The depth scan runs first, so input nested too deeply never reaches the library parser.
  if (auto shallow = checkJsonDepth(text, source); !shallow) return sys::fail(shallow.error());
  try {
    return J::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    // Only nlohmann::json::exception is caught; its message becomes the error text.
    return sys::fail(e.what());
  }
}

}  // namespace

sys::Status checkJsonDepth(std::string_view text, std::string_view source) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) {
        // The escaped character is skipped, so \" inside a string does not end it.
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        // Depth is raised before the comparison, so exactly kMaxJsonDepth nested levels pass and
        // one more fails.
        if (++depth > kMaxJsonDepth) {
          return sys::fail(fmt::format("json: {}: nested deeper than {} levels", source, kMaxJsonDepth));
        }
        break;
      case ']':
      case '}':
        // A closing bracket too many is the parser's to report.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return {};
}

sys::Result<nlohmann::json> parseJson(std::string_view text, std::string_view source) {
  return parse<nlohmann::json>(text, source);
}

sys::Result<nlohmann::ordered_json> parseOrderedJson(std::string_view text, std::string_view source) {
  return parse<nlohmann::ordered_json>(text, source);
}

std::string jsonErrorText(const sys::Error& error) {
  std::string s = error.text();
  if (!s.starts_with("[json.exception.")) return s;
  if (auto close = s.find("] "); close != std::string::npos) s.erase(0, close + 2);
  return "json: " + s;
}

}  // namespace tavik::formats
