# Empty compiler generated dependencies file for fuzz_json.
# This may be replaced when dependencies are built.
