
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/main/build-fuzz/generated/build_info.cpp" "CMakeFiles/tavik_core.dir/generated/build_info.cpp.o" "gcc" "CMakeFiles/tavik_core.dir/generated/build_info.cpp.o.d"
  "/work/main/src/cli/build.cpp" "CMakeFiles/tavik_core.dir/src/cli/build.cpp.o" "gcc" "CMakeFiles/tavik_core.dir/src/cli/build.cpp.o.d"
  "/work/main/src/cli/command_table.cpp" "CMakeFiles/tavik_core.dir/src/cli/command_table.cpp.o" "gcc" "CMakeFiles/tavik_core.dir/src/cli/command_table.cpp.o.d"
  "/work/main/src/cli/completion.cpp" "CMakeFiles/tavik_core.dir/src/cli/completion.cpp.o" "gcc" "CMakeFiles/tavik_core.dir/src/cli/completion.cpp.o.d"
  "/work/main/src/cli/config.cpp" "CMakeFiles/tavik_core.dir/src/cli/config.cpp.o" "gcc" "CMakeFiles/tavik_core.dir/src/cli/config.cpp.o.d"
  "/work/main/src/cli/deploy.cpp" "CMakeFiles/tavik_core.dir/src/cli/deploy.cpp.o" "gcc" "CMakeFiles/tavik_core.dir/src/cli/deploy.cpp.o.d"
  "/work/main/src/cli/dev.cpp" "CMakeFiles/tavik_core.dir/src/cli/dev.cpp.o" "gcc" "CMakeFiles/tavik_core.dir/src/cli/dev.cpp.o.d"
  "/work/main/src/cli/dispatch.cpp" "CMakeFiles/tavik_core.dir/src/cli/dispatch.cpp.o" "gcc" "CMakeFiles/tavik_core.dir/src/cli/dispatch.cpp.o.d"
  "/work/main/src/cli/doctor.cpp" "CMakeFiles/tavik_core.dir/src/cli/doctor.cpp.o" "gcc" "CMakeFiles/tavik_core.dir/src/cli/doctor.cpp.o.d"
  "/work/main/src/cli/help.cpp" "CMakeFiles/tavik_core.dir/src/cli/help.cpp.o" "gcc" "CMakeFiles/tavik_core.dir/src/cli/help.cpp.o.d"
  "/work/main/src/cli/init.cpp" "CMakeFiles/tavik_core.dir/src/cli/init.cpp.o" "gcc" "CMakeFiles/tavik_core.dir/src/cli/init.cpp.o.d"
  "/work/main/src/cli/not_implemented.cpp" "CMakeFiles/tavik_core.dir/src/cli/not_implemented.cpp.o" "gcc" "CMakeFiles/tavik_core.dir/src/cli/not_implemented.cpp.o.d"
  "/work/main/src/cli/parser.cpp" "CMakeFiles/tavik_core.dir/src/cli/parser.cpp.o" "gcc" "CMakeFiles/tavik_core.dir/src/cli/parser.cpp.o.d"
  "/work/main/src/cli/staleness.cpp" "CMakeFiles/tavik_core.dir/src/cli/staleness.cpp.o" "gcc" "CMakeFiles/tavik_core.dir/src/cli/staleness.cpp.o.d"
  "/work/main/src/cli/upgrade.cpp" "CMakeFiles/tavik_core.dir/src/cli/upgrade.cpp.o" "gcc" "CMakeFiles/tavik_core.dir/src/cli/upgrade.cpp.o.d"
  "/work/main/src/sys/error.cpp" "CMakeFiles/tavik_core.dir/src/sys/error.cpp.o" "gcc" "CMakeFiles/tavik_core.dir/src/sys/error.cpp.o.d"
  "/work/main/src/sys/files.cpp" "CMakeFiles/tavik_core.dir/src/sys/files.cpp.o" "gcc" "CMakeFiles/tavik_core.dir/src/sys/files.cpp.o.d"
  "/work/main/src/sys/json_writer.cpp" "CMakeFiles/tavik_core.dir/src/sys/json_writer.cpp.o" "gcc" "CMakeFiles/tavik_core.dir/src/sys/json_writer.cpp.o.d"
  "/work/main/src/sys/process.cpp" "CMakeFiles/tavik_core.dir/src/sys/process.cpp.o" "gcc" "CMakeFiles/tavik_core.dir/src/sys/process.cpp.o.d"
  "/work/main/src/ui/banner.cpp" "CMakeFiles/tavik_core.dir/src/ui/banner.cpp.o" "gcc" "CMakeFiles/tavik_core.dir/src/ui/banner.cpp.o.d"
  "/work/main/src/ui/console.cpp" "CMakeFiles/tavik_core.dir/src/ui/console.cpp.o" "gcc" "CMakeFiles/tavik_core.dir/src/ui/console.cpp.o.d"
  "/work/main/src/ui/spinner.cpp" "CMakeFiles/tavik_core.dir/src/ui/spinner.cpp.o" "gcc" "CMakeFiles/tavik_core.dir/src/ui/spinner.cpp.o.d"
  "/work/main/src/ui/styles.cpp" "CMakeFiles/tavik_core.dir/src/ui/styles.cpp.o" "gcc" "CMakeFiles/tavik_core.dir/src/ui/styles.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
