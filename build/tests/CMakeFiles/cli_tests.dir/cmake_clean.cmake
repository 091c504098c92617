file(REMOVE_RECURSE
  "CMakeFiles/cli_tests.dir/cli/completion_test.cpp.o"
  "CMakeFiles/cli_tests.dir/cli/completion_test.cpp.o.d"
  "CMakeFiles/cli_tests.dir/cli/dispatch_test.cpp.o"
  "CMakeFiles/cli_tests.dir/cli/dispatch_test.cpp.o.d"
  "CMakeFiles/cli_tests.dir/cli/staleness_test.cpp.o"
  "CMakeFiles/cli_tests.dir/cli/staleness_test.cpp.o.d"
  "CMakeFiles/cli_tests.dir/cli/version_test.cpp.o"
  "CMakeFiles/cli_tests.dir/cli/version_test.cpp.o.d"
  "cli_tests"
  "cli_tests.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/cli_tests.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
