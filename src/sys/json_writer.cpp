/*
 * Writes nlohmann JSON values as text with its own rules. Strings are quoted by jsonQuote, which
 * escapes <, >, &, control characters, U+2028 and U+2029, and replaces invalid UTF-8. Floats are
 * written in their shortest form, scientific only when very small or very large. One template
 * walker serves json and ordered_json, pretty with two-space indents or compact. Object keys come
 * in the container's own order: sorted for json, insertion order for ordered_json.
 */
#include "sys/json_writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "sys/utf8.hpp"

namespace tavik::sys {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendU(std::string& out, unsigned cp) {
  out += "\\u";
  out += kHex[(cp >> 12) & 0xF];
  out += kHex[(cp >> 8) & 0xF];
  out += kHex[(cp >> 4) & 0xF];
  out += kHex[cp & 0xF];
}

// NaN and infinities become null, and negative zero keeps its sign as "-0".
std::string formatNumber(double d) {
  if (!std::isfinite(d)) return "null";
  if (d == 0) return std::signbit(d) ? "-0" : "0";
  char buf[64];
  double a = std::fabs(d);
  // Without a precision, to_chars writes the shortest text that reads back as the same double: 0.1
  // gives "0.1", and 1e21 gives "1e+21".
  bool sci = a < 1e-6 || a >= 1e21;
  auto res =
      std::to_chars(buf, buf + sizeof buf, d, sci ? std::chars_format::scientific : std::chars_format::fixed);
  std::string s(buf, res.ptr);
  if (sci) {
    // "1e-07" -> "1e-7", as the shortest form reads.
    auto e = s.find('e');
    // A two-digit exponent with a leading zero loses the zero: "1e-07" has e followed by four
    // characters and becomes "1e-7". "1e+21" and three-digit exponents are left as they are.
    if (e != std::string::npos && s.size() == e + 4 && s[e + 2] == '0') {
      s.erase(e + 2, 1);
    }
  }
  return s;
}

// Appends v to out recursively. indent is the current level, and elements go one level (two
// spaces) deeper; a pretty {"a":1} at level "" gives {, a newline, two spaces, "a": 1, a newline
// and }. Compact output adds no spaces or newlines.
template <class J>
void write(std::string& out, const J& v, const std::string& indent, bool pretty) {
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::null:
    case T::discarded:
      out += "null";
      return;
    case T::boolean:
      out += v.template get<bool>() ? "true" : "false";
      return;
    case T::number_integer:
      out += std::to_string(v.template get<int64_t>());
      return;
    case T::number_unsigned:
      out += std::to_string(v.template get<uint64_t>());
      return;
    case T::number_float:
      out += formatNumber(v.template get<double>());
      return;
    case T::string:
      out += jsonQuote(v.template get_ref<const std::string&>());
      return;
    // Binary values have no JSON text, so they are written as null.
    case T::binary:
      out += "null";
      return;
    case T::array: {
      if (v.empty()) {
        out += "[]";
        return;
      }
      // Empty containers were returned as [] above, so each one that reaches here has at least one
      // element.
      std::string inner = indent + "  ";
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ',';
        first = false;
        if (pretty) {
          out += '\n';
          out += inner;
        }
        write(out, e, inner, pretty);
      }
      if (pretty) {
        out += '\n';
        out += indent;
      }
      out += ']';
      return;
    }
    case T::object: {
      if (v.empty()) {
        out += "{}";
        return;
      }
      std::string inner = indent + "  ";
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        first = false;
        if (pretty) {
          out += '\n';
          out += inner;
        }
        out += jsonQuote(it.key());
        out += pretty ? ": " : ":";
        write(out, it.value(), inner, pretty);
      }
      if (pretty) {
        out += '\n';
        out += indent;
      }
      out += '}';
      return;
    }
  }
}

}  // namespace

std::string jsonQuote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '<':
        case '>':
        case '&':
          appendU(out, c);
          break;
        default:
          if (c < 0x20) {
            appendU(out, c);
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    // Bytes from 0x80 up are decoded as a UTF-8 sequence, which is copied whole when valid.
    const utf8::Decoded d = utf8::decodeAt(s, i);
    const size_t n = d.length;
    // Each invalid lead byte gives one replacement character, and scanning goes on at the next
    // byte.
    if (!d.valid) {
      out += "\\ufffd";  // invalid UTF-8 becomes the replacement character
      ++i;
      continue;
    }
    // U+2028 is E2 80 A8, U+2029 is E2 80 A9.
    if (n == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8) {
      appendU(out, static_cast<unsigned char>(s[i + 2]) == 0xA8 ? 0x2028 : 0x2029);
    } else {
      out.append(s.substr(i, n));
    }
    i += n;
  }
  out += '"';
  return out;
}

std::string writeJson(const nlohmann::json& value, const std::string& indent) {
  std::string out;
  write(out, value, indent, true);
  return out;
}

// Same as the json overload, but keys keep their insertion order.
std::string writeJson(const nlohmann::ordered_json& value, const std::string& indent) {
  std::string out;
  write(out, value, indent, true);
  return out;
}

// One line with no spaces: {"a":[1,2]}.
std::string writeJsonCompact(const nlohmann::ordered_json& value) {
  std::string out;
  write(out, value, "", false);
  return out;
}

}  // namespace tavik::sys
