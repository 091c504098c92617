#!/usr/bin/env bash
# Start-up time of `tavik --version` and `tavik help` against the classic
# hello-world C++ program (iostream) built with the same compiler. Goal: at
# most 1.5x hello-world. A puts() variant is shown too, as the floor.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '#include <iostream>\nint main() { std::cout << "hello" << std::endl; }\n' >"$work/hello.cpp"
printf '#include <cstdio>\nint main() { std::puts("hello"); }\n' >"$work/puts.cpp"
g++ -O2 "$work/hello.cpp" -o "$work/hello"
g++ -O2 "$work/puts.cpp" -o "$work/hello-puts"
hyperfine -N --warmup 50 --runs 500 --export-json "$work/startup.json" \
  "$work/hello" "$build/tavik --version" "$build/tavik help" "$work/hello-puts" >/dev/null
python3 - "$work/startup.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
base = r[0]["median"]
for x in r:
    name = x["command"].split("/")[-1]
    print(f"{name:20s} median {x['median']*1000:6.2f} ms  mean {x['mean']*1000:6.2f} ms  {x['median']/base:5.2f}x hello")
PY
