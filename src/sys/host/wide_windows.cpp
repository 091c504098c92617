/*
 * Converts between UTF-8 and UTF-16 with the Windows API in two passes: one to measure the output,
 * one to fill it. Path conversions go through the same pair.
 */
#include "sys/host/wide.hpp"

#include <algorithm>
#include <climits>

#include <windows.h>

namespace tavik::sys {

std::wstring widen(std::string_view text) {
  // Empty input gives an empty string, and so does input longer than INT_MAX, because the API
  // takes int lengths.
  if (text.empty() || text.size() > INT_MAX) return {};
  const int size = static_cast<int>(text.size());
  // With a null output buffer the call returns only the length the conversion needs.
  const int needed = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring out(static_cast<size_t>(needed), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), needed);
  return out;
}

std::string narrow(std::wstring_view text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int size = static_cast<int>(text.size());
  const int needed = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(needed), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), needed, nullptr, nullptr);
  return out;
}

std::filesystem::path pathFromUtf8(std::string_view text) { return std::filesystem::path(widen(text)); }

// A path joined from the tool's "a/b" names keeps their slashes inside;
// Windows users, and the programs the tool starts, expect backslashes.
std::string utf8Of(const std::filesystem::path& path) {
  std::wstring text = path.native();
  std::replace(text.begin(), text.end(), L'/', L'\\');
  return narrow(text);
}

}  // namespace tavik::sys
