# The Debian release whose glibc is the floor of the release binaries: they
# are built against its root (scripts/release.sh), and the release checks run
# them in it (tests/release/). FLOOR_SUITE chooses another.
floor_suite=${FLOOR_SUITE:-bullseye}
