// libFuzzer target: any JSON text that parses must survive a write and a
// second read unchanged, and the writer must never produce invalid JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "formats/json_writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded()) {
    // Arbitrary bytes as a string value must still give valid JSON.
    std::string quoted = tavik::formats::jsonQuote(text);
    if (nlohmann::json::parse(quoted, nullptr, false).is_discarded()) std::abort();
    return 0;
  }
  std::string once = tavik::formats::writeJson(doc);
  auto back = nlohmann::json::parse(once, nullptr, false);
  if (back.is_discarded()) std::abort();
  std::string twice = tavik::formats::writeJson(back);
  if (once != twice) std::abort();
  if (!once.empty() && once.back() == '\n') std::abort();
  return 0;
}
