# Release builds (scripts/release.sh): one file that needs nothing at run time
# but glibc. libstdc++ and libgcc are linked statically, and libcurl is a
# small static library (OpenSSL backend) linked in instead of being opened on
# first use, so that deploy and dev work where no libcurl is installed.
# libsecret is still opened on first use.
option(TAVIK_RELEASE "Link libstdc++, libgcc and a static libcurl into the tool" OFF)

if(TAVIK_RELEASE)
  get_filename_component(CURL_LIBRARY_NAME "${CURL_LIBRARY}" NAME)
  if(NOT CURL_LIBRARY_NAME MATCHES "\\.a$")
    message(FATAL_ERROR "TAVIK_RELEASE needs a static libcurl (found ${CURL_LIBRARY}); "
                        "scripts/release.sh builds one and passes it in CURL_LIBRARY")
  endif()
  if(NOT OPENSSL_SSL_LIBRARY MATCHES "\\.a$")
    message(FATAL_ERROR "TAVIK_RELEASE needs a static libssl (found ${OPENSSL_SSL_LIBRARY})")
  endif()
  get_target_property(TAVIK_CORE_SOURCES tavik_core SOURCES)
  list(REMOVE_ITEM TAVIK_CORE_SOURCES ${CMAKE_SOURCE_DIR}/src/sys/lazy_curl.cpp)
  list(APPEND TAVIK_CORE_SOURCES ${CMAKE_SOURCE_DIR}/cmake/release/linked_curl.cpp)
  set_property(TARGET tavik_core PROPERTY SOURCES ${TAVIK_CORE_SOURCES})
  # libstdc++.a of g++ 12 refers to two symbols of glibc 2.32 and 2.36; when
  # the glibc linked against is older, the tool brings its own.
  include(CheckSymbolExists)
  check_symbol_exists(__libc_single_threaded "sys/single_threaded.h" TAVIK_HAVE_SINGLE_THREADED)
  check_symbol_exists(arc4random "stdlib.h" TAVIK_HAVE_ARC4RANDOM)
  if(NOT TAVIK_HAVE_SINGLE_THREADED OR NOT TAVIK_HAVE_ARC4RANDOM)
    target_sources(tavik PRIVATE ${CMAKE_SOURCE_DIR}/cmake/release/glibc_compat.cpp)
    target_compile_definitions(tavik PRIVATE $<$<NOT:$<BOOL:${TAVIK_HAVE_SINGLE_THREADED}>>:TAVIK_COMPAT_SINGLE_THREADED>
                                             $<$<NOT:$<BOOL:${TAVIK_HAVE_ARC4RANDOM}>>:TAVIK_COMPAT_ARC4RANDOM>)
  endif()
  target_link_libraries(tavik_core PUBLIC ${CURL_LIBRARY} OpenSSL::SSL OpenSSL::Crypto Threads::Threads)
  target_link_options(tavik PRIVATE -static-libstdc++ -static-libgcc -Wl,--gc-sections -s)
  target_compile_options(tavik_core PRIVATE -ffunction-sections -fdata-sections)
endif()
