#include "sys/host/environment.hpp"

#include <cstdlib>

#include <windows.h>

#include "sys/host/wide.hpp"

namespace tavik::sys {

// The C library's getenv answers in the ANSI code page; the process
// environment keeps UTF-16.
std::optional<std::string> environmentValue(std::string_view name) {
  const std::wstring wideName = widen(name);
  std::wstring value;
  DWORD size = 0;
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD got = ::GetEnvironmentVariableW(wideName.c_str(), size == 0 ? nullptr : value.data(), size);
    if (got == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    // Large enough: `got` counts the characters without the final zero.
    if (got < size) {
      value.resize(got);
      return narrow(value);
    }
    // Too small (or the variable grew in between): `got` counts the zero.
    size = got;
    value.assign(size, L'\0');
  }
}

void setEnvironmentDefault(const std::string& name, const std::string& value) {
  const std::wstring wideName = widen(name);
  // Both the process environment (read by child processes and the Windows
  // API) and the C library's copy of it.
  if (::GetEnvironmentVariableW(wideName.c_str(), nullptr, 0) != 0 ||
      ::GetLastError() != ERROR_ENVVAR_NOT_FOUND) {
    return;
  }
  const std::wstring wideValue = widen(value);
  ::SetEnvironmentVariableW(wideName.c_str(), wideValue.c_str());
  ::_wputenv_s(wideName.c_str(), wideValue.c_str());
}

}  // namespace tavik::sys
