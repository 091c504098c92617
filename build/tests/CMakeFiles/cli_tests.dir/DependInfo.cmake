
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/main/tests/cli/completion_test.cpp" "tests/CMakeFiles/cli_tests.dir/cli/completion_test.cpp.o" "gcc" "tests/CMakeFiles/cli_tests.dir/cli/completion_test.cpp.o.d"
  "/work/main/tests/cli/dispatch_test.cpp" "tests/CMakeFiles/cli_tests.dir/cli/dispatch_test.cpp.o" "gcc" "tests/CMakeFiles/cli_tests.dir/cli/dispatch_test.cpp.o.d"
  "/work/main/tests/cli/staleness_test.cpp" "tests/CMakeFiles/cli_tests.dir/cli/staleness_test.cpp.o" "gcc" "tests/CMakeFiles/cli_tests.dir/cli/staleness_test.cpp.o.d"
  "/work/main/tests/cli/version_test.cpp" "tests/CMakeFiles/cli_tests.dir/cli/version_test.cpp.o" "gcc" "tests/CMakeFiles/cli_tests.dir/cli/version_test.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/main/build/tests/CMakeFiles/tavik_test_support.dir/DependInfo.cmake"
  "/work/main/build/CMakeFiles/tavik_core.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
