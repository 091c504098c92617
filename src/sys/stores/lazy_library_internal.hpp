#pragma once
// Internal to sys/: what each system does for lazy_library.cpp, defined in
// lazy_library_posix.cpp and lazy_library_windows.cpp.

#include <string>

namespace tavik::sys {

// Opens one library by its file name; null with `error` set when it does not
// load.
void* openSystemLibrary(const std::string& name, std::string& error);
// The symbol of a library that openSystemLibrary opened, or null.
void* systemLibrarySymbol(void* library, const char* symbol);

}  // namespace tavik::sys
