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
  # The static libstdc++ and libgcc of g++ 12 ask for three functions of
  # glibc 2.32 to 2.36; where the glibc linked against is older, the tool
  # brings its own (cmake/release/glibc_compat.cpp).
  include(CheckSymbolExists)
  set(CMAKE_REQUIRED_DEFINITIONS -D_GNU_SOURCE)
  check_symbol_exists(__libc_single_threaded "sys/single_threaded.h" TAVIK_HAVE_SINGLE_THREADED)
  check_symbol_exists(arc4random "stdlib.h" TAVIK_HAVE_ARC4RANDOM)
  check_symbol_exists(_dl_find_object "dlfcn.h" TAVIK_HAVE_DL_FIND_OBJECT)
  unset(CMAKE_REQUIRED_DEFINITIONS)
  target_sources(tavik PRIVATE ${CMAKE_SOURCE_DIR}/cmake/release/glibc_compat.cpp)
  foreach(compat SINGLE_THREADED ARC4RANDOM DL_FIND_OBJECT)
    if(NOT TAVIK_HAVE_${compat})
      target_compile_definitions(tavik PRIVATE TAVIK_COMPAT_${compat})
    endif()
  endforeach()
  target_link_libraries(tavik_core PUBLIC ${CURL_LIBRARY} OpenSSL::SSL OpenSSL::Crypto Threads::Threads)
  target_link_options(tavik PRIVATE -static-libstdc++ -static-libgcc -Wl,--gc-sections -s)
  target_compile_options(tavik_core PRIVATE -ffunction-sections -fdata-sections)
endif()
