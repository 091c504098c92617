#include <windows.h>

#include "sys/host/wide.hpp"
#include "sys/host/windows_support_internal.hpp"
#include "sys/stores/lazy_library_internal.hpp"

// Libraries are looked for in the system folder only, never in the current
// folder or beside a project's files.

namespace tavik::sys {

void* openSystemLibrary(const std::string& name, std::string& error) {
  const std::wstring wide = widen(name);
  if (HMODULE h = ::LoadLibraryExW(wide.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
    return reinterpret_cast<void*>(h);
  }
  error = windowsError(name, ::GetLastError()).text();
  return nullptr;
}

void* systemLibrarySymbol(void* library, const char* symbol) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), symbol));
}

}  // namespace tavik::sys
