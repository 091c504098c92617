# Empty compiler generated dependencies file for tavik_test_support.
# This may be replaced when dependencies are built.
