#!/usr/bin/env bash
# make lint: clang-tidy with the checks of .clang-tidy over every source file
# of the tool and the stand-in, using the compile commands of a configured
# build folder. Prints every finding and fails when there is any.
set -euo pipefail
build=${1:-build}
jobs=${2:-2}
command -v clang-tidy >/dev/null || { echo "lint: clang-tidy is not installed (apt-get install clang-tidy)" >&2; exit 1; }
[[ -f "$build/compile_commands.json" ]] || { echo "lint: $build/compile_commands.json is missing; configure first" >&2; exit 1; }

log=$(mktemp)
trap 'rm -f "$log"' EXIT
# Each finding counts as an error, so that clang-tidy's status tells; the
# "N warnings generated" counts on stderr are noise.
status=0
find src tools -name '*.cpp' -print0 | sort -z |
  xargs -0 -P"$jobs" -n4 clang-tidy -p "$build" --quiet --warnings-as-errors='*' \
    >"$log" 2> >(grep -v -E '^[0-9]+ (warnings?|errors?) (generated|treated as errors)\.?$' >&2) || status=$?
cat "$log"
if ((status != 0)); then
  count=$(grep -c -E '^[^ ].*:[0-9]+:[0-9]+: (warning|error):' "$log" || true)
  echo "lint: $count finding(s)" >&2
  exit 1
fi
echo "lint: no findings"
