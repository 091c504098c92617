#!/usr/bin/env bash
# The release build with its type check: `tavik build --mode prod
# --skip-version` in a React/TypeScript project, which runs the project's
# `typecheck` script (tsc --noEmit) beside its two Vite runs, against the
# sequence a user runs by hand for the same result, `npm run typecheck`, then
# `npx vite build` for the main and the settings-page entry, one after the
# other. Alternating rounds of the same run; also tavik without the check.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
rounds=${ROUNDS:-6}
work=${2:-${TMPDIR:-/tmp}/tavik-bench-typecheck}
project="$work/project"
export npm_config_cache="${npm_config_cache:-$build/npm-cache}" npm_config_update_notifier=false \
  npm_config_audit=false npm_config_fund=false

if [[ ! -f "$project/node_modules/.bin/tsc" ]]; then
  rm -rf "$project"
  mkdir -p "$work"
  "$build/bench/bench_project" "$project"
  installed="$build/generated-projects/react-typescript"
  if [[ -f "$installed/node_modules/.bin/tsc" ]] && cmp -s "$installed/package.json" "$project/package.json"; then
    cp -al "$installed/node_modules" "$project/node_modules"   # the tests' install, hard-linked
  else
    (cd "$project" && npm install --prefer-offline --no-audit --no-fund >/dev/null)
  fi
fi

cd "$project"
grep -q '"typecheck": "tsc --noEmit"' package.json || { echo "typecheck: no typecheck script in $project" >&2; exit 1; }
# No session bus: the build reads no password, and nothing may reach a keyring.
unset DBUS_SESSION_BUS_ADDRESS
python3 - "$build/tavik" "$project" "$rounds" <<'PY'
import os, statistics, subprocess, sys, time
tavik, project, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
config = os.path.join(project, ".tavik", "vite.config.ts")

def timed(runs):
    start = time.perf_counter()
    for argv, env in runs:
        subprocess.run(argv, cwd=project, env={**os.environ, **env}, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start

def load():
    return "/".join(open("/proc/loadavg").read().split()[:3])

byHand = [(["npm", "run", "typecheck"], {})] + [
    (["npx", "vite", "build", "--config", config], {"VITE_BUILD_ENTRY": e}) for e in ("main", "config")]
checked = [([tavik, "build", "--mode", "prod", "--skip-version"], {})]
unchecked = [([tavik, "build", "--mode", "prod", "--skip-version", "--skip-typecheck"], {})]
check = [(["npm", "run", "typecheck"], {})]
for runs in (byHand, checked, unchecked):
    timed(runs)  # warm-up: file cache, Vite's and tsc's own caches
loadBefore = load()
hand, ours, without, alone = [], [], [], []
for _ in range(rounds):
    hand.append(timed(byHand))
    ours.append(timed(checked))
    without.append(timed(unchecked))
    alone.append(timed(check))
h, o, w, c = (statistics.median(x) for x in (hand, ours, without, alone))
ratios = [y / x for x, y in zip(hand, ours)]
print(f"rounds {rounds}, load average {loadBefore} before, {load()} after")
print(f"by hand: npm run typecheck, npx vite build x2  median {h*1000:8.1f} ms  (min {min(hand)*1000:.1f}, max {max(hand)*1000:.1f})")
print(f"tavik build (type check beside Vite)          median {o*1000:8.1f} ms  (min {min(ours)*1000:.1f}, max {max(ours)*1000:.1f})")
print(f"ratio of the medians                          {o/h:.2f}x  (per round {min(ratios):.2f}x - {max(ratios):.2f}x)")
print(f"tavik build --skip-typecheck                  median {w*1000:8.1f} ms")
print(f"npm run typecheck alone                       median {c*1000:8.1f} ms")
PY
