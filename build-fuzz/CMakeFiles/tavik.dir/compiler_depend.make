# Empty compiler generated dependencies file for tavik.
# This may be replaced when dependencies are built.
