
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/main/tests/support/pty_session.cpp" "tests/CMakeFiles/tavik_test_support.dir/support/pty_session.cpp.o" "gcc" "tests/CMakeFiles/tavik_test_support.dir/support/pty_session.cpp.o.d"
  "/work/main/tests/support/tavik_runner.cpp" "tests/CMakeFiles/tavik_test_support.dir/support/tavik_runner.cpp.o" "gcc" "tests/CMakeFiles/tavik_test_support.dir/support/tavik_runner.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/main/build/CMakeFiles/tavik_core.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
