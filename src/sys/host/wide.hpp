#pragma once
// Text in the tool is UTF-8; Windows takes UTF-16 at its calls, and
// std::filesystem::path built from a char string there reads it in the
// ANSI code page, not as UTF-8. Every path made from the tool's text and
// every path shown as text goes through this pair, so a folder named
// "テスト プロジェクト" stays itself on every system.

#include <filesystem>
#include <string>
#include <string_view>

namespace tavik::sys {

// The path named by UTF-8 text.
std::filesystem::path pathFromUtf8(std::string_view text);
// The path as UTF-8 text in the system's own form (backslashes between the
// names on Windows), for messages and for the programs the tool starts.
// Archive entry names, URLs and file contents are made of text, not of this.
std::string utf8Of(const std::filesystem::path& path);

// UTF-8 to UTF-16 and back, for the calls of the Windows API (defined on
// Windows only). Invalid sequences become U+FFFD.
std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

}  // namespace tavik::sys
