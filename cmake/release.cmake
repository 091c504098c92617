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
  list(REMOVE_ITEM TAVIK_CORE_SOURCES ${CMAKE_SOURCE_DIR}/src/sys/stores/lazy_curl.cpp)
  list(APPEND TAVIK_CORE_SOURCES ${CMAKE_SOURCE_DIR}/cmake/release/linked_curl.cpp)
  set_property(TARGET tavik_core PROPERTY SOURCES ${TAVIK_CORE_SOURCES})
  # The static libstdc++ and libgcc of g++ 12 ask for three functions of
  # glibc 2.32 to 2.36, and the tool itself for close_range (2.34); where the
  # glibc linked against is older, the tool brings its own
  # (cmake/release/glibc_compat.cpp, declared ahead of every source file).
  include(CheckSymbolExists)
  set(CMAKE_REQUIRED_DEFINITIONS -D_GNU_SOURCE)
  check_symbol_exists(__libc_single_threaded "sys/single_threaded.h" TAVIK_HAVE_SINGLE_THREADED)
  check_symbol_exists(arc4random "stdlib.h" TAVIK_HAVE_ARC4RANDOM)
  check_symbol_exists(_dl_find_object "dlfcn.h" TAVIK_HAVE_DL_FIND_OBJECT)
  check_symbol_exists(close_range "unistd.h" TAVIK_HAVE_CLOSE_RANGE)
  unset(CMAKE_REQUIRED_DEFINITIONS)
  target_sources(tavik PRIVATE ${CMAKE_SOURCE_DIR}/cmake/release/glibc_compat.cpp)
  foreach(compat SINGLE_THREADED ARC4RANDOM DL_FIND_OBJECT CLOSE_RANGE)
    if(NOT TAVIK_HAVE_${compat})
      target_compile_definitions(tavik PRIVATE TAVIK_COMPAT_${compat})
    endif()
  endforeach()
  # The declaration goes to the files that call it (a call from any other
  # file fails to compile here, so the list cannot go stale unnoticed).
  if(NOT TAVIK_HAVE_CLOSE_RANGE)
    set_source_files_properties(${CMAKE_SOURCE_DIR}/src/sys/process/process_guard_posix.cpp
      PROPERTIES COMPILE_DEFINITIONS TAVIK_COMPAT_CLOSE_RANGE
                 COMPILE_OPTIONS "-include;${CMAKE_SOURCE_DIR}/cmake/release/glibc_compat.hpp")
  endif()
  target_link_libraries(tavik_core PUBLIC ${CURL_LIBRARY} OpenSSL::SSL OpenSSL::Crypto Threads::Threads)
  target_link_options(tavik PRIVATE -static-libstdc++ -static-libgcc -Wl,--gc-sections -s)
  target_compile_options(tavik_core PRIVATE -ffunction-sections -fdata-sections)
  # A release build compiles every file afresh (no compiler cache hits for
  # its flags): the headers most files use are parsed once.
  target_precompile_headers(tavik_core PRIVATE <algorithm> <filesystem> <functional> <memory> <optional> <string>
                            <string_view> <vector> <fmt/format.h> <nlohmann/json.hpp> <tl/expected.hpp>)
endif()
