#include "sys/lazy_library.hpp"

#include <map>
#include <mutex>
#include <string_view>

#include <windows.h>

#include "sys/wide.hpp"
#include "sys/windows_support.hpp"

// Libraries are looked for in the system folder only, never in the current
// folder or beside a project's files.

namespace tavik::sys {
namespace {

struct Loaded {
  HMODULE handle = nullptr;
  std::string error;
};

std::mutex gMutex;

std::map<std::string, Loaded>& libraries() {
  static std::map<std::string, Loaded> libs;
  return libs;
}

Loaded& load(const char* names) {
  std::lock_guard<std::mutex> lock(gMutex);
  // The entry is inserted before loading while the lock is held. A second caller for the same
  // string waits, then returns the finished result instead of loading again.
  auto [it, inserted] = libraries().try_emplace(names);
  if (!inserted) return it->second;
  std::string_view rest(names);
  while (!rest.empty()) {
    auto bar = rest.find('|');
    std::string name(rest.substr(0, bar));
    const std::wstring wide = widen(name);
    if (HMODULE h = ::LoadLibraryExW(wide.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
      it->second.handle = h;
      it->second.error.clear();
      break;
    }
    // GetLastError is read right after the failed load. Each failing candidate overwrites the
    // text, so the last one's is kept.
    it->second.error = windowsError(name, ::GetLastError()).text();
    if (bar == std::string_view::npos) break;
    rest.remove_prefix(bar + 1);
  }
  return it->second;
}

}  // namespace

// After a failed load the handle is still null, so callers get nullptr.
void* openLazyLibrary(const char* names) { return reinterpret_cast<void*>(load(names).handle); }

void* lazySymbol(const char* names, const char* symbol) {
  HMODULE h = load(names).handle;
  return h != nullptr ? reinterpret_cast<void*>(::GetProcAddress(h, symbol)) : nullptr;
}

std::string lazyLibraryError(const char* names) { return load(names).error; }

}  // namespace tavik::sys
