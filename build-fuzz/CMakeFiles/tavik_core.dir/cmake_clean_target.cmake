file(REMOVE_RECURSE
  "libtavik_core.a"
)
