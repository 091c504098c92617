file(REMOVE_RECURSE
  "CMakeFiles/fuzz_json.dir/tests/fuzz/fuzz_json.cpp.o"
  "CMakeFiles/fuzz_json.dir/tests/fuzz/fuzz_json.cpp.o.d"
  "fuzz_json"
  "fuzz_json.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/fuzz_json.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
