#pragma once
// The credential store's library, opened on first use.

namespace tavik::sys {
// The library name to pass to openLazyLibrary / lazyLibraryError.
extern const char* const kSecretLibrary;
}  // namespace tavik::sys
