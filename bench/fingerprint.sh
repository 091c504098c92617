#!/usr/bin/env bash
# The fingerprint of the build inputs (what `deploy --force` compares to tell
# a current package from a stale one, and what every build records beside its
# package) on a project of 5,000 source files, next to a `tavik build` of the
# same project: the main entry imports all 5,000 modules, so Vite reads them
# all. Goal: the fingerprint under 10% of the build.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
rounds=${ROUNDS:-5}
files=${FILES:-5000}
work=${2:-${TMPDIR:-/tmp}/tavik-bench-fingerprint}
project="$work/project"
export npm_config_cache="${npm_config_cache:-$build/npm-cache}" npm_config_update_notifier=false \
  npm_config_audit=false npm_config_fund=false

if [[ ! -f "$project/node_modules/.bin/vite" ]]; then
  rm -rf "$project"
  mkdir -p "$work"
  "$build/bench/bench_project" "$project"
  installed="$build/generated-projects/react-typescript"
  if [[ -f "$installed/node_modules/.bin/vite" ]] && cmp -s "$installed/package.json" "$project/package.json"; then
    cp -al "$installed/node_modules" "$project/node_modules"   # the tests' install, hard-linked
  else
    (cd "$project" && npm install --prefer-offline --no-audit --no-fund >/dev/null)
  fi
fi

# $files small modules under src/main/generated/, each of a few hundred bytes,
# and one module that imports them all from the main entry.
python3 - "$project" "$files" <<'PY'
import os, sys
project, count = sys.argv[1], int(sys.argv[2])
folder = os.path.join(project, "src", "main", "generated")
os.makedirs(folder, exist_ok=True)
names = []
for i in range(count):
    name = f"m{i:05d}"
    names.append(name)
    with open(os.path.join(folder, name + ".ts"), "w") as f:
        f.write(f"// generated module {i}\nexport const {name} = (x: number): number => x * {i} + {i % 7};\n"
                f"export const {name}Label = 'label {i} of the benchmark project';\n")
with open(os.path.join(folder, "index.ts"), "w") as f:
    for name in names:
        f.write(f"import {{ {name} }} from './{name}';\n")
    f.write("export const total = (x: number): number => " + " + ".join(f"{n}(x)" for n in names) + ";\n")
main = os.path.join(project, "src", "main", "main.tsx")
text = open(main).read()
line = "import { total } from './generated/index';\n(window as unknown as { total?: unknown }).total = total;\n"
if line not in text:
    open(main, "w").write(text + line)
PY

cd "$project"
unset DBUS_SESSION_BUS_ADDRESS
"$build/tavik" build --mode prod --skip-version >/dev/null   # warm-up: file cache, Vite's own caches
python3 - "$build/tavik" "$project" "$rounds" <<'PY'
import statistics, subprocess, sys, time
tavik, project, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
times = []
for _ in range(rounds):
    start = time.perf_counter()
    subprocess.run([tavik, "build", "--mode", "prod", "--skip-version"], cwd=project, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    times.append(time.perf_counter() - start)
load = "/".join(open("/proc/loadavg").read().split()[:3])
print(f"tavik build --mode prod --skip-version: median {statistics.median(times)*1000:.1f} ms "
      f"(min {min(times)*1000:.1f}, max {max(times)*1000:.1f}, {rounds} rounds, load average {load})")
PY
"$build/bench/bench_fingerprint" "$project" "${FINGERPRINT_ROUNDS:-20}"
