file(REMOVE_RECURSE
  "CMakeFiles/unit_tests.dir/unit/cli_parser_test.cpp.o"
  "CMakeFiles/unit_tests.dir/unit/cli_parser_test.cpp.o.d"
  "CMakeFiles/unit_tests.dir/unit/console_test.cpp.o"
  "CMakeFiles/unit_tests.dir/unit/console_test.cpp.o.d"
  "CMakeFiles/unit_tests.dir/unit/error_test.cpp.o"
  "CMakeFiles/unit_tests.dir/unit/error_test.cpp.o.d"
  "CMakeFiles/unit_tests.dir/unit/json_writer_test.cpp.o"
  "CMakeFiles/unit_tests.dir/unit/json_writer_test.cpp.o.d"
  "CMakeFiles/unit_tests.dir/unit/process_test.cpp.o"
  "CMakeFiles/unit_tests.dir/unit/process_test.cpp.o.d"
  "unit_tests"
  "unit_tests.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/unit_tests.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
