#include "sys/host/wide.hpp"

namespace tavik::sys {

// Paths are bytes here, and the tool's text is UTF-8 already.
std::filesystem::path pathFromUtf8(std::string_view text) { return std::filesystem::path(text); }

std::string utf8Of(const std::filesystem::path& path) { return path.native(); }

}  // namespace tavik::sys
