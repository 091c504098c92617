# What the Windows build (cmake/mingw-w64-x86_64.cmake) adds to tavik.exe:
# one static program (no DLLs of the compiler's beside it) with the
# application manifest, against the static libraries of deps-windows.sh.

# The libraries' headers declare DLL imports unless told they are linked
# statically.
target_compile_definitions(tavik_core PUBLIC CURL_STATICLIB UTF8PROC_STATIC _WIN32_WINNT=0x0A00 WINVER=0x0A00)
# libcurl is linked in (there is no opening it on first use here); its
# package configuration brings the headers, OpenSSL's libssl and zlib.
target_link_libraries(tavik_core PUBLIC CURL::libcurl)
get_target_property(TAVIK_CORE_SOURCES tavik_core SOURCES)
list(REMOVE_ITEM TAVIK_CORE_SOURCES ${CMAKE_SOURCE_DIR}/src/sys/stores/lazy_curl.cpp)
list(APPEND TAVIK_CORE_SOURCES ${CMAKE_SOURCE_DIR}/cmake/release/linked_curl.cpp)
set_property(TARGET tavik_core PROPERTY SOURCES ${TAVIK_CORE_SOURCES})
# What static libcrypto, libcurl and the Windows code itself call.
target_link_libraries(tavik_core PUBLIC ws2_32 crypt32 bcrypt advapi32 user32 iphlpapi shell32)

# The resource compiler (windres) turns windows/tavik.rc into an object.
enable_language(RC)
target_sources(tavik PRIVATE ${CMAKE_SOURCE_DIR}/windows/tavik.rc)
set_source_files_properties(${CMAKE_SOURCE_DIR}/windows/tavik.rc PROPERTIES OBJECT_DEPENDS
  ${CMAKE_SOURCE_DIR}/windows/tavik.manifest)
target_link_options(tavik PRIVATE -static -static-libgcc -static-libstdc++)

# Tests of tavik.exe run under wine (make windows builds the programs; ctest
# --test-dir build-windows runs them): tests/windows/CMakeLists.txt.
option(TAVIK_WINDOWS_TESTS "Build the tests of tavik.exe that run under wine" ON)
if(TAVIK_WINDOWS_TESTS AND TAVIK_WINE)
  enable_testing()
  add_subdirectory(${CMAKE_SOURCE_DIR}/tests/windows)
endif()
