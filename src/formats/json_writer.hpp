#pragma once
// The one JSON writer for every file the tool writes: two-space layout, no
// final line break, "<" ">" "&" U+2028 U+2029 escaped as \u003c..., other
// text as UTF-8, numbers in their shortest form (an integer read back stays
// an integer).
//
// Records keep their field order: build them as nlohmann::ordered_json in
// field order. Generic objects (nlohmann::json) come out with sorted keys,
// because their map is ordered by byte order of the keys.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tavik::formats {

// The JSON string literal for `s`, quotes included.
std::string jsonQuote(std::string_view s);

// Pretty text of a value. `indent` is the prefix of every continuation line
// (used to nest a value inside a hand-written outer object).
std::string writeJson(const nlohmann::json& value, const std::string& indent = "");
std::string writeJson(const nlohmann::ordered_json& value, const std::string& indent = "");

// Compact text (no blanks), same escaping.
std::string writeJsonCompact(const nlohmann::ordered_json& value);

}  // namespace tavik::formats
