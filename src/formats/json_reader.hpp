#pragma once
// The one JSON reader for every file and answer the tool reads. Arrays and
// objects nested deeper than kMaxJsonDepth are refused before the text is
// parsed: no file of a project or answer of the platform comes near it, and
// deeper values would cost memory and time out of all proportion to their
// size once laid out again (each level indents every line below it).

#include <string_view>

#include <nlohmann/json.hpp>

#include "sys/error.hpp"

namespace tavik::formats {

inline constexpr int kMaxJsonDepth = 64;

// Succeeds when no array or object in `text` lies deeper than kMaxJsonDepth
// (brackets inside strings do not count); otherwise fails with
// "json: <source>: nested deeper than 64 levels", `source` naming the file
// or answer the text comes from. Linear in the text, whatever it holds.
sys::Status checkJsonDepth(std::string_view text, std::string_view source);

// Parses `text` as one JSON value after checkJsonDepth. A syntax error is the
// parser's message as it stands ("[json.exception.parse_error.101] ...").
sys::Result<nlohmann::json> parseJson(std::string_view text, std::string_view source);
// The same, keeping the order of the keys of every object.
sys::Result<nlohmann::ordered_json> parseOrderedJson(std::string_view text, std::string_view source);

// A message of the parser without its "[json.exception.<kind>.<id>] " tag
// and with "json: " before it, as the settings and manifest errors show it;
// any other text (the nesting error) unchanged.
std::string jsonErrorText(const sys::Error& error);

}  // namespace tavik::formats
