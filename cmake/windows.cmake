# What the Windows build (cmake/mingw-w64-x86_64.cmake) adds to tavik.exe:
# one static program (no DLLs of the compiler's beside it) with the
# application manifest, against the static libraries of deps-windows.sh.

# The libraries' headers declare DLL imports unless told they are linked
# statically.
target_compile_definitions(tavik_core PUBLIC CURL_STATICLIB UTF8PROC_STATIC _WIN32_WINNT=0x0A00 WINVER=0x0A00)
# libcurl is linked in (there is no opening it on first use here); its
# package configuration brings the headers, OpenSSL's libssl and zlib.
target_link_libraries(tavik_core PUBLIC CURL::libcurl)
# What static libcrypto, libcurl and the Windows code itself call.
target_link_libraries(tavik_core PUBLIC ws2_32 crypt32 bcrypt advapi32 user32 iphlpapi)

# The resource compiler (windres) turns windows/tavik.rc into an object.
enable_language(RC)
target_sources(tavik PRIVATE ${CMAKE_SOURCE_DIR}/windows/tavik.rc)
set_source_files_properties(${CMAKE_SOURCE_DIR}/windows/tavik.rc PROPERTIES OBJECT_DEPENDS
  ${CMAKE_SOURCE_DIR}/windows/tavik.manifest)
target_link_options(tavik PRIVATE -static -static-libgcc -static-libstdc++)

# Tests of tavik.exe run under wine (make windows builds the programs; ctest
# --test-dir build-windows runs them).
option(TAVIK_WINDOWS_TESTS "Build the tests of tavik.exe that run under wine" ON)
if(TAVIK_WINDOWS_TESTS AND TAVIK_WINE)
  enable_testing()
  # The same launcher as the file explorer and as any other program.
  foreach(name IN ITEMS explorer launcher)
    add_executable(launch_as_${name} ${CMAKE_SOURCE_DIR}/tests/windows/launch_as.cpp)
    set_target_properties(launch_as_${name} PROPERTIES OUTPUT_NAME ${name} RUNTIME_OUTPUT_DIRECTORY
      ${CMAKE_BINARY_DIR}/tests/windows/${name})
    target_link_options(launch_as_${name} PRIVATE -municode -static)
  endforeach()
  foreach(name IN ITEMS explorer launcher)
    string(COMPARE EQUAL ${name} explorer explorer)
    add_test(NAME windows.started_by_${name}
      COMMAND ${CMAKE_COMMAND} -DWINE=${TAVIK_WINE} -DWINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix
        -DLAUNCHER=$<TARGET_FILE:launch_as_${name}> -DTAVIK=$<TARGET_FILE:tavik> -DEXPLORER=${explorer}
        -DVERSION=${TAVIK_VERSION} -P ${CMAKE_SOURCE_DIR}/tests/windows/started_from.cmake)
  endforeach()
  set_tests_properties(windows.started_by_explorer PROPERTIES TIMEOUT 120)
endif()

# The process runner, the control handler's scope and the credential store
# through the real Windows calls: one self-contained program (the shared
# test support library is POSIX-only) that is also its own helper programs.
if(TAVIK_WINDOWS_TESTS AND TAVIK_WINE)
  add_executable(windows_process_test ${CMAKE_SOURCE_DIR}/tests/windows/process_test.cpp)
  target_link_libraries(windows_process_test PRIVATE tavik_core)
  target_link_options(windows_process_test PRIVATE -municode -static)
  add_test(NAME windows.process COMMAND windows_process_test)
  set_tests_properties(windows.process PROPERTIES TIMEOUT 600)
endif()
