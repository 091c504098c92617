/*
 * Opens a shared library once for each exact names string and keeps the handle or error for the
 * life of the process. The open, symbol and error queries all reuse that one attempt. A failure is
 * kept too and is never retried.
 */
#include "sys/lazy_library.hpp"

#include <map>
#include <mutex>
#include <string_view>

#include <dlfcn.h>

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

// names lists candidates separated by '|', tried in order. For "libx.so.1|libx.so" the second is
// opened only when the first fails, and the error kept is the last candidate's.
Loaded& load(const char* names) {
  std::lock_guard<std::mutex> lock(gMutex);
  auto [it, inserted] = libraries().try_emplace(names);
  if (!inserted) return it->second;
  std::string_view rest(names);
  while (!rest.empty()) {
    auto bar = rest.find('|');
    std::string name(rest.substr(0, bar));
    if (void* h = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      it->second.handle = h;
      it->second.error.clear();
      break;
    }
    const char* err = ::dlerror();
    // dlerror can return null, so the fallback text names the file.
    it->second.error = err != nullptr ? err : ("cannot load " + name);
    if (bar == std::string_view::npos) break;
    rest.remove_prefix(bar + 1);
  }
  return it->second;
}

}  // namespace

void* openLazyLibrary(const char* names) { return load(names).handle; }

void* lazySymbol(const char* names, const char* symbol) {
  void* h = openLazyLibrary(names);
  return h != nullptr ? ::dlsym(h, symbol) : nullptr;
}

std::string lazyLibraryError(const char* names) { return load(names).error; }

}  // namespace tavik::sys
