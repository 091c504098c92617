/*
 * Turns nlohmann JSON values into text. write walks a value with an explicit stack and hands each
 * leaf to writeScalar, which uses formatNumber for floating-point numbers and jsonQuote for
 * strings; object keys also go through jsonQuote. jsonQuote escapes ASCII itself and checks each
 * multi-byte sequence with utf8::decodeAt. The three public writers differ only in the key order
 * of the value type and in whether line breaks, indentation and the blank after a colon are
 * written.
 */
#include "formats/json_writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "formats/utf8.hpp"

namespace tavik::formats {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendU(std::string& out, unsigned cp) {
  out += "\\u";
  out += kHex[(cp >> 12) & 0xF];
  out += kHex[(cp >> 8) & 0xF];
  out += kHex[(cp >> 4) & 0xF];
  out += kHex[cp & 0xF];
}

std::string formatNumber(double d) {
  // Infinity and NaN have no JSON form, so they are written as null.
  if (!std::isfinite(d)) return "null";
  // Zero is handled first because fabs(0) is below 1e-6 and would otherwise take the scientific
  // branch as "0e+00"; negative zero keeps its sign.
  if (d == 0) return std::signbit(d) ? "-0" : "0";
  char buf[64];
  double a = std::fabs(d);
  // With no precision, to_chars gives the shortest text that reads back as the same double, in the
  // chosen form: fixed for magnitudes from 1e-6 up to below 1e21, scientific outside that range.
  // For example, 123.5 gives "123.5" and 2.5e-7 gives "2.5e-07".
  bool sci = a < 1e-6 || a >= 1e21;
  auto res =
      std::to_chars(buf, buf + sizeof buf, d, sci ? std::chars_format::scientific : std::chars_format::fixed);
  std::string s(buf, res.ptr);
  if (sci) {
    // "1e-07" -> "1e-7", as the shortest form reads.
    auto e = s.find('e');
    // A size of e+4 means the exponent is a sign and two digits, and a leading zero among them is
    // dropped: "2.5e-07" becomes "2.5e-7", while "1e+21" is kept as it is.
    if (e != std::string::npos && s.size() == e + 4 && s[e + 2] == '0') {
      s.erase(e + 2, 1);
    }
  }
  return s;
}

// A value that holds no other: written whole.
template <class J>
void writeScalar(std::string& out, const J& v) {
  using T = nlohmann::json::value_t;
  // Signed and unsigned integers keep their kind and are written with to_string, so an integer
  // never gains a fraction or an exponent.
  switch (v.type()) {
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
    default:  // null, discarded, binary
      out += "null";
      return;
  }
}

// Writes `root` without recursion: the arrays and objects still open are a
// stack of positions, and a line's indentation is appended from its depth,
// so the cost beyond the text itself is linear in the depth.
template <class J>
void write(std::string& out, const J& root, const std::string& indent, bool pretty) {
  struct Open {
    const J* container;
    typename J::const_iterator next;
  };
  std::vector<Open> open;
  // Starts a new line indented by indent plus two spaces per open level; in compact mode it writes
  // nothing at all.
  auto lineBreak = [&](size_t depth) {
    if (!pretty) return;
    out += '\n';
    out += indent;
    out.append(2 * depth, ' ');
  };
  // Writes a scalar or an empty container whole, or opens a container.
  auto start = [&](const J& v) {
    if (!v.is_array() && !v.is_object()) {
      writeScalar(out, v);
    } else if (v.empty()) {
      out += v.is_array() ? "[]" : "{}";
    } else {
      out += v.is_array() ? '[' : '{';
      open.push_back({&v, v.cbegin()});
    }
  };
  start(root);
  // Example, pretty with an empty indent: for [1,[]] the loop writes "[", then "\n  1", then ",\n
  // []" (the empty array is written whole by start), and closing writes "\n]".
  while (!open.empty()) {
    const J& container = *open.back().container;
    // A finished container is popped before its line break, so its closing bracket sits one level
    // left of its members.
    if (open.back().next == container.cend()) {
      open.pop_back();
      lineBreak(open.size());
      out += container.is_array() ? ']' : '}';
      continue;
    }
    // The iterator is copied and advanced before start runs, because start may push onto open and
    // move the vector's contents; the comma goes before every member but the first.
    auto element = open.back().next++;
    if (element != container.cbegin()) out += ',';
    lineBreak(open.size());
    if (container.is_object()) {
      out += jsonQuote(element.key());
      out += pretty ? ": " : ":";
    }
    start(element.value());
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
    const utf8::Decoded d = utf8::decodeAt(s, i);
    const size_t n = d.length;
    if (!d.valid) {
      out += "\\ufffd";  // invalid UTF-8 becomes the replacement character
      ++i;
      continue;
    }
    // U+2028 is E2 80 A8, U+2029 is E2 80 A9.
    if (n == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8) {
      // This line is reached only after a valid three-byte sequence whose last byte masked with
      // 0xFE is 0xA8, so that byte is 0xA8 or 0xA9.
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

std::string writeJson(const nlohmann::ordered_json& value, const std::string& indent) {
  std::string out;
  write(out, value, indent, true);
  return out;
}

std::string writeJsonCompact(const nlohmann::ordered_json& value) {
  std::string out;
  write(out, value, "", false);
  return out;
}

}  // namespace tavik::formats
