/*
 * Asks Windows for the running module's file name, growing the buffer until the whole name fits.
 */
#ifdef _WIN32

#include "sys/host/own_executable.hpp"

#include <windows.h>

#include <string>

namespace tavik::sys {

std::optional<std::filesystem::path> ownExecutable() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
    // Doubling from 260 gives up once a 33280-character buffer still comes back full.
    if (buffer.size() >= 32768) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace tavik::sys

#endif  // _WIN32
