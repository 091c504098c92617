// libcurl, opened on first use (see lazy_library.hpp). The program is not
// linked against libcurl; these forwarders stand in for its functions.
#define CURL_DISABLE_TYPECHECK 1
#include <cstdarg>

#include <curl/curl.h>

#include "sys/stores/lazy_library.hpp"

namespace tavik::sys {
const char* const kCurlLibrary = "libcurl.so.4|libcurl-gnutls.so.4";
}

namespace {
// A short name visible at global scope, where the extern "C" forwarders below are defined outside
// tavik::sys; it points at the same text as kCurlLibrary.
const char* const kCurl = tavik::sys::kCurlLibrary;
}

// Each forwarder looks its symbol up once, on first call, into a function-local static, and
// returns the fallback while that is null. For example, without libcurl curl_global_init yields
// CURLE_FAILED_INIT and curl_easy_strerror yields "libcurl could not be loaded". A failed lookup
// stays cached as null and is not tried again.
TAVIK_LAZY_FORWARD(kCurl, CURLcode, curl_global_init, (long flags), (flags), CURLE_FAILED_INIT)
TAVIK_LAZY_FORWARD_VOID(kCurl, curl_global_cleanup, (void), ())
TAVIK_LAZY_FORWARD(kCurl, CURL*, curl_easy_init, (void), (), nullptr)
TAVIK_LAZY_FORWARD_VOID(kCurl, curl_easy_cleanup, (CURL * h), (h))
TAVIK_LAZY_FORWARD_VOID(kCurl, curl_easy_reset, (CURL * h), (h))
TAVIK_LAZY_FORWARD(kCurl, CURLcode, curl_easy_perform, (CURL * h), (h), CURLE_FAILED_INIT)
TAVIK_LAZY_FORWARD(kCurl, const char*, curl_easy_strerror, (CURLcode c), (c), "libcurl could not be loaded")
TAVIK_LAZY_FORWARD(kCurl, struct curl_slist*, curl_slist_append, (struct curl_slist * l, const char* s),
                   (l, s), nullptr)
TAVIK_LAZY_FORWARD_VOID(kCurl, curl_slist_free_all, (struct curl_slist * l), (l))
TAVIK_LAZY_FORWARD(kCurl, curl_mime*, curl_mime_init, (CURL * h), (h), nullptr)
TAVIK_LAZY_FORWARD_VOID(kCurl, curl_mime_free, (curl_mime * m), (m))
TAVIK_LAZY_FORWARD(kCurl, curl_mimepart*, curl_mime_addpart, (curl_mime * m), (m), nullptr)
TAVIK_LAZY_FORWARD(kCurl, CURLcode, curl_mime_name, (curl_mimepart * p, const char* n), (p, n),
                   CURLE_FAILED_INIT)
TAVIK_LAZY_FORWARD(kCurl, CURLcode, curl_mime_filename, (curl_mimepart * p, const char* n), (p, n),
                   CURLE_FAILED_INIT)
TAVIK_LAZY_FORWARD(kCurl, CURLcode, curl_mime_type, (curl_mimepart * p, const char* t), (p, t),
                   CURLE_FAILED_INIT)
TAVIK_LAZY_FORWARD(kCurl, CURLcode, curl_mime_filedata, (curl_mimepart * p, const char* f), (p, f),
                   CURLE_FAILED_INIT)
TAVIK_LAZY_FORWARD(kCurl, CURLcode, curl_mime_data, (curl_mimepart * p, const char* d, size_t n), (p, d, n),
                   CURLE_FAILED_INIT)
TAVIK_LAZY_FORWARD(kCurl, CURLcode, curl_mime_headers, (curl_mimepart * p, struct curl_slist* h, int take),
                   (p, h, take), CURLE_FAILED_INIT)
TAVIK_LAZY_FORWARD(kCurl, CURLcode, curl_mime_data_cb,
                   (curl_mimepart * p, curl_off_t size, curl_read_callback r, curl_seek_callback s,
                    curl_free_callback f, void* arg),
                   (p, size, r, s, f, arg), CURLE_FAILED_INIT)
TAVIK_LAZY_FORWARD_VOID(kCurl, curl_free, (void* p), (p))
TAVIK_LAZY_FORWARD(kCurl, char*, curl_easy_escape, (CURL * h, const char* s, int n), (h, s, n), nullptr)
TAVIK_LAZY_FORWARD(kCurl, curl_version_info_data*, curl_version_info, (CURLversion v), (v), nullptr)
TAVIK_LAZY_FORWARD(kCurl, CURLM*, curl_multi_init, (void), (), nullptr)
TAVIK_LAZY_FORWARD(kCurl, CURLMcode, curl_multi_cleanup, (CURLM * m), (m), CURLM_INTERNAL_ERROR)
TAVIK_LAZY_FORWARD(kCurl, CURLMcode, curl_multi_add_handle, (CURLM * m, CURL* h), (m, h),
                   CURLM_INTERNAL_ERROR)
TAVIK_LAZY_FORWARD(kCurl, CURLMcode, curl_multi_remove_handle, (CURLM * m, CURL* h), (m, h),
                   CURLM_INTERNAL_ERROR)
TAVIK_LAZY_FORWARD(kCurl, CURLMcode, curl_multi_perform, (CURLM * m, int* running), (m, running),
                   CURLM_INTERNAL_ERROR)
TAVIK_LAZY_FORWARD(kCurl, CURLMcode, curl_multi_poll,
                   (CURLM * m, struct curl_waitfd* extra, unsigned int extraCount, int timeoutMs, int* ready),
                   (m, extra, extraCount, timeoutMs, ready), CURLM_INTERNAL_ERROR)
TAVIK_LAZY_FORWARD(kCurl, CURLMsg*, curl_multi_info_read, (CURLM * m, int* left), (m, left), nullptr)
TAVIK_LAZY_FORWARD(kCurl, const char*, curl_multi_strerror, (CURLMcode c), (c), "libcurl could not be loaded")

// The variadic entry points take exactly one further argument, which is a
// long, a curl_off_t, a pointer or a function pointer: all passed as one
// machine word, so it is forwarded as such.
extern "C" CURLcode curl_easy_setopt(CURL* h, CURLoption option, ...) {
  using Fn = CURLcode (*)(CURL*, CURLoption, ...);
  // Set once, on the first call from any thread, and kept even when null.
  static Fn fn = reinterpret_cast<Fn>(tavik::sys::lazySymbol(kCurl, "curl_easy_setopt"));
  // CURLE_FAILED_INIT, the same answer the other forwarders give when libcurl cannot be loaded.
  if (fn == nullptr) return CURLE_FAILED_INIT;
  va_list ap;
  // The list starts after `option`, the last named parameter.
  va_start(ap, option);
  // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized): va_start is just above; the analyzer misses it
  void* arg = va_arg(ap, void*);
  // The one argument is already copied out, so the list can end before the real call.
  va_end(ap);
  // The word goes back through the real variadic function as its single extra argument, so libcurl
  // reads it as the type the option expects.
  return fn(h, option, arg);
}

// The extra argument of curl_easy_getinfo is where libcurl writes the answer (a long*, a char**
// and so on), so it is a pointer in every case and is forwarded as one.
extern "C" CURLcode curl_easy_getinfo(CURL* h, CURLINFO info, ...) {
  using Fn = CURLcode (*)(CURL*, CURLINFO, ...);
  static Fn fn = reinterpret_cast<Fn>(tavik::sys::lazySymbol(kCurl, "curl_easy_getinfo"));
  // Nothing is written through the caller's pointer when libcurl is missing.
  if (fn == nullptr) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, info);
  // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized): va_start is just above; the analyzer misses it
  void* arg = va_arg(ap, void*);
  va_end(ap);
  return fn(h, info, arg);
}

// Share handles come from the same lazily opened library; curl_share_cleanup answers
// CURLSHE_NOT_BUILT_IN when it cannot be loaded.
TAVIK_LAZY_FORWARD(kCurl, CURLSH*, curl_share_init, (void), (), nullptr)
TAVIK_LAZY_FORWARD(kCurl, CURLSHcode, curl_share_cleanup, (CURLSH * s), (s), CURLSHE_NOT_BUILT_IN)

extern "C" CURLSHcode curl_share_setopt(CURLSH* s, CURLSHoption option, ...) {
  using Fn = CURLSHcode (*)(CURLSH*, CURLSHoption, ...);
  static Fn fn = reinterpret_cast<Fn>(tavik::sys::lazySymbol(kCurl, "curl_share_setopt"));
  // CURLSHE_NOT_BUILT_IN is the failure code used for share calls when libcurl is absent.
  if (fn == nullptr) return CURLSHE_NOT_BUILT_IN;
  va_list ap;
  va_start(ap, option);
  // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized): va_start is just above; the analyzer misses it
  void* arg = va_arg(ap, void*);
  va_end(ap);
  // The word goes back through the real variadic curl_share_setopt.
  return fn(s, option, arg);
}
