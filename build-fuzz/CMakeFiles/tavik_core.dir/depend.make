# Empty dependencies file for tavik_core.
# This may be replaced when dependencies are built.
