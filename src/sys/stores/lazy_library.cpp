// Opening a library once under the first of its names that loads, alike on
// every system; the opening itself is the system's (lazy_library_system.hpp).

#include "sys/stores/lazy_library.hpp"

#include <map>
#include <mutex>
#include <string_view>

#include "sys/stores/lazy_library_internal.hpp"

namespace tavik::sys {
namespace {

struct Loaded {
  void* handle = nullptr;
  std::string error;
};

std::mutex gMutex;

std::map<std::string, Loaded>& libraries() {
  static std::map<std::string, Loaded> libs;
  return libs;
}

Loaded& load(const char* names) {
  std::lock_guard<std::mutex> lock(gMutex);
  auto [it, inserted] = libraries().try_emplace(names);
  if (!inserted) return it->second;
  std::string_view rest(names);
  while (!rest.empty()) {
    auto bar = rest.find('|');
    std::string name(rest.substr(0, bar));
    if (void* h = openSystemLibrary(name, it->second.error)) {
      it->second.handle = h;
      it->second.error.clear();
      break;
    }
    if (bar == std::string_view::npos) break;
    rest.remove_prefix(bar + 1);
  }
  return it->second;
}

}  // namespace

void* openLazyLibrary(const char* names) { return load(names).handle; }

void* lazySymbol(const char* names, const char* symbol) {
  void* h = openLazyLibrary(names);
  return h != nullptr ? systemLibrarySymbol(h, symbol) : nullptr;
}

std::string lazyLibraryError(const char* names) { return load(names).error; }

}  // namespace tavik::sys
