file(REMOVE_RECURSE
  "CMakeFiles/tavik.dir/src/main.cpp.o"
  "CMakeFiles/tavik.dir/src/main.cpp.o.d"
  "tavik"
  "tavik.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/tavik.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
