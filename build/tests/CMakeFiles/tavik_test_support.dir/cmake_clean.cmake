file(REMOVE_RECURSE
  "CMakeFiles/tavik_test_support.dir/support/pty_session.cpp.o"
  "CMakeFiles/tavik_test_support.dir/support/pty_session.cpp.o.d"
  "CMakeFiles/tavik_test_support.dir/support/tavik_runner.cpp.o"
  "CMakeFiles/tavik_test_support.dir/support/tavik_runner.cpp.o.d"
  "libtavik_test_support.a"
  "libtavik_test_support.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/tavik_test_support.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
