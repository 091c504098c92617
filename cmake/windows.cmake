# What the Windows build (cmake/mingw-w64-x86_64.cmake) adds to tavik.exe:
# one static program (no DLLs of the compiler's beside it) with the
# application manifest, against the static libraries of deps-windows.sh.

# The libraries' headers declare DLL imports unless told they are linked
# statically.
target_compile_definitions(tavik_core PUBLIC CURL_STATICLIB UTF8PROC_STATIC _WIN32_WINNT=0x0A00 WINVER=0x0A00)
# What static libcrypto, libcurl and the Windows code itself call.
target_link_libraries(tavik_core PUBLIC ws2_32 crypt32 bcrypt advapi32 user32 iphlpapi)

target_sources(tavik PRIVATE ${CMAKE_SOURCE_DIR}/windows/tavik.rc)
set_source_files_properties(${CMAKE_SOURCE_DIR}/windows/tavik.rc PROPERTIES OBJECT_DEPENDS
  ${CMAKE_SOURCE_DIR}/windows/tavik.manifest)
set_target_properties(tavik PROPERTIES OUTPUT_NAME tavik SUFFIX .exe)
target_link_options(tavik PRIVATE -static -static-libgcc -static-libstdc++)
