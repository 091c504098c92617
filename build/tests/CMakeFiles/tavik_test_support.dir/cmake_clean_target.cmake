file(REMOVE_RECURSE
  "libtavik_test_support.a"
)
