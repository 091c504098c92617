#pragma once
// Heavy shared libraries (libcurl, libsecret with GLib) are opened on first
// use instead of at start-up, so that commands which never touch the network
// or the credential store start as fast as a plain program.

#include <string>

namespace tavik::sys {

// Opens the first library of `names` that loads (names separated by '|'),
// once; null when none does.
void* openLazyLibrary(const char* names);
// The symbol from a library opened with openLazyLibrary, or null.
void* lazySymbol(const char* names, const char* symbol);
// Why the last openLazyLibrary of `names` failed (empty when it did not).
std::string lazyLibraryError(const char* names);

// The names under which libcurl is opened.
extern const char* const kCurlLibrary;

}  // namespace tavik::sys

// Defines an extern "C" forwarder `ret name(params)` that calls the symbol of
// the same name in the library, or returns `fallback` when it cannot be
// loaded. Used only inside the lazy_*.cpp files. `params` and `args` are
// parenthesised lists already, and `ret` is a type: none can take parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define TAVIK_LAZY_FORWARD(libs, ret, name, params, args, fallback)             \
  extern "C" ret name params {                                                  \
    using Fn = ret(*) params;                                                   \
    static Fn fn = reinterpret_cast<Fn>(::tavik::sys::lazySymbol(libs, #name)); \
    if (fn == nullptr) return fallback;                                         \
    return fn args;                                                             \
  }

#define TAVIK_LAZY_FORWARD_VOID(libs, name, params, args)                       \
  extern "C" void name params {                                                 \
    using Fn = void(*) params;                                                  \
    static Fn fn = reinterpret_cast<Fn>(::tavik::sys::lazySymbol(libs, #name)); \
    if (fn != nullptr) fn args;                                                 \
  }
// NOLINTEND(bugprone-macro-parentheses)
