/*
 * Opens libraries with dlopen and looks up their symbols with dlsym.
 */
#include <dlfcn.h>

#include "sys/stores/lazy_library_internal.hpp"

namespace tavik::sys {

void* openSystemLibrary(const std::string& name, std::string& error) {
  // RTLD_NOW makes unresolvable dependencies fail here, not later.
  if (void* h = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
  const char* err = ::dlerror();
  error = err != nullptr ? err : ("cannot load " + name);
  return nullptr;
}

void* systemLibrarySymbol(void* library, const char* symbol) { return ::dlsym(library, symbol); }

}  // namespace tavik::sys
