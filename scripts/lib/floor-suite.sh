# shellcheck shell=bash
# The Debian release whose glibc is the floor of the release binaries: they
# are built against its root (scripts/release.sh), and the release checks run
# them in it (tests/release/). FLOOR_SUITE chooses another.
# shellcheck disable=SC2034 # read by the scripts that source this file
floor_suite=${FLOOR_SUITE:-bullseye}
