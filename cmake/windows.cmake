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

# tavik.exe prints what the Linux binary prints (TAVIK_LINUX_BINARY, built
# from the same sources in build/), and the unit tests that need no POSIX
# test support, with Windows' own tests of files, run under wine.
set(TAVIK_LINUX_BINARY ${CMAKE_SOURCE_DIR}/build/tavik CACHE FILEPATH
  "The Linux binary whose output tavik.exe must match")
if(TAVIK_WINDOWS_TESTS AND TAVIK_WINE)
  add_test(NAME windows.same_output_as_linux
    COMMAND ${CMAKE_COMMAND} -DWINE=${TAVIK_WINE} -DWINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix
      -DTAVIK=$<TARGET_FILE:tavik> -DLINUX_TAVIK=${TAVIK_LINUX_BINARY}
      -P ${CMAKE_SOURCE_DIR}/tests/windows/same_output.cmake)
  set_tests_properties(windows.same_output_as_linux PROPERTIES TIMEOUT 600)

  find_package(GTest REQUIRED)
  include(GoogleTest)
  add_executable(windows_unit_tests
    ${CMAKE_SOURCE_DIR}/tests/unit/utf8_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/unit/json_reader_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/unit/json_writer_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/unit/zip_records_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/unit/key_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/unit/cert_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/unit/packager_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/windows/files_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/windows/environment_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/windows/test_support_windows.cpp)
  target_include_directories(windows_unit_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(windows_unit_tests PRIVATE -Wno-missing-field-initializers)
  target_link_libraries(windows_unit_tests PRIVATE tavik_core GTest::gtest GTest::gtest_main)
  target_link_options(windows_unit_tests PRIVATE -static)
  add_executable(package_fixture ${CMAKE_SOURCE_DIR}/tests/windows/package_fixture.cpp)
  target_link_libraries(package_fixture PRIVATE tavik_core)
  target_link_options(package_fixture PRIVATE -static)
  set(TAVIK_LINUX_PACKAGE_FIXTURE ${CMAKE_SOURCE_DIR}/build/tests/package_fixture CACHE FILEPATH
    "The Linux build of tests/windows/package_fixture.cpp")
  add_test(NAME windows.same_package_as_linux
    COMMAND ${CMAKE_COMMAND} -DWINE=${TAVIK_WINE} -DWINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix
      -DFIXTURE=$<TARGET_FILE:package_fixture> -DLINUX_FIXTURE=${TAVIK_LINUX_PACKAGE_FIXTURE}
      -DWORK=${CMAKE_BINARY_DIR}/tests/windows/package -P ${CMAKE_SOURCE_DIR}/tests/windows/same_package.cmake)
  set_tests_properties(windows.same_package_as_linux PROPERTIES TIMEOUT 300)
  # Listed and run through CMAKE_CROSSCOMPILING_EMULATOR (wine).
  gtest_discover_tests(windows_unit_tests TEST_PREFIX "windows." DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 120)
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
