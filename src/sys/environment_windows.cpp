#include "sys/environment.hpp"

#include <cstdlib>

#include <windows.h>

#include "sys/wide.hpp"

namespace tavik::sys {

void setEnvironmentDefault(const std::string& name, const std::string& value) {
  const std::wstring wideName = widen(name);
  // Both the process environment (read by child processes and the Windows
  // API) and the C library's copy of it (read by getenv).
  if (::GetEnvironmentVariableW(wideName.c_str(), nullptr, 0) != 0 ||
      ::GetLastError() != ERROR_ENVVAR_NOT_FOUND) {
    return;
  }
  const std::wstring wideValue = widen(value);
  ::SetEnvironmentVariableW(wideName.c_str(), wideValue.c_str());
  ::_wputenv_s(wideName.c_str(), wideValue.c_str());
}

}  // namespace tavik::sys
