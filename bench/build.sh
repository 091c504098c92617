#!/usr/bin/env bash
# `tavik build --mode prod --skip-version` against the two bare
# `npx vite build` runs it stands for (VITE_BUILD_ENTRY=main, then config, the
# same --config), one after the other, in alternating rounds of the same run.
# tavik runs the two side by side. Goal: tavik's median at most 0.70x the
# pair's.
#
# Two further figures: the floor, the two bare runs started at the same
# moment; and tavik's own work alone: the same build with an `npx` on
# PATH that replays the saved outputs of the bare Vite runs, minus that
# replaying `npx` run twice by itself.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
rounds=${ROUNDS:-6}
work=${2:-${TMPDIR:-/tmp}/tavik-bench-build}
project="$work/project"
# shellcheck source=../scripts/lib/quiet-npm.sh
source "$(dirname "$0")/../scripts/lib/quiet-npm.sh"
export npm_config_cache="${npm_config_cache:-$build/npm-cache}"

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

cd "$project"
# No session bus: the build reads no password, and nothing may reach a keyring.
unset DBUS_SESSION_BUS_ADDRESS
replay="$work/replay"
mkdir -p "$replay/bin" "$replay/outputs"
cat >"$replay/bin/npx" <<SH
#!/bin/sh
mkdir -p dist && cp "$replay/outputs/\$VITE_BUILD_ENTRY".* dist/
SH
chmod +x "$replay/bin/npx"
python3 - "$build/tavik" "$project" "$rounds" "$replay" <<'PY'
import glob, os, shutil, statistics, subprocess, sys, time
tavik, project, rounds, replay = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
config = os.path.join(project, ".tavik", "vite.config.ts")

def timed(runs):
    start = time.perf_counter()
    for argv, env in runs:
        subprocess.run(argv, cwd=project, env={**os.environ, **env}, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start

def timedTogether(runs):
    start = time.perf_counter()
    procs = [subprocess.Popen(argv, cwd=project, env={**os.environ, **env},
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for argv, env in runs]
    if any(p.wait() != 0 for p in procs):
        sys.exit("a bare run side by side failed")
    return time.perf_counter() - start

def load():
    return "/".join(open("/proc/loadavg").read().split()[:3])

pair = [(["npx", "vite", "build", "--config", config], {"VITE_BUILD_ENTRY": e}) for e in ("main", "config")]
ours = [([tavik, "build", "--mode", "prod", "--skip-version", "--skip-typecheck"], {})]
# The floor: both at once from the start, as tavik starts the config run
# (its own output folder; Vite 8.4 and later told to allow it).
import json, re
viteVersion = json.load(open(os.path.join(project, "node_modules", "vite", "package.json")))["version"]
locks = tuple(int(x) for x in re.match(r"(\d+)\.(\d+)", viteVersion).groups()) >= (8, 4)
benchOut = os.path.join(project, ".tavik", "bench.config")
together = [pair[0], (pair[1][0] + ["--outDir", benchOut] + (["--bypass-lock"] if locks else []), pair[1][1])]
timed(pair)  # warm-up: file cache, Vite's own caches
for f in glob.glob(os.path.join(project, "dist", "*.js")) + glob.glob(os.path.join(project, "dist", "*.css")):
    shutil.copy(f, os.path.join(replay, "outputs"))
timed(ours)
replayEnv = {"PATH": os.path.join(replay, "bin") + ":" + os.environ["PATH"]}
fakePair = [([os.path.join(replay, "bin", "npx")], {"VITE_BUILD_ENTRY": e}) for e in ("main", "config")]
fakeOurs = [(argv, replayEnv) for argv, _ in ours]
loadBefore = load()
bare, full, alone, floor = [], [], [], []
for _ in range(rounds):
    bare.append(timed(pair))
    floor.append(timedTogether(together))
    full.append(timed(ours))
    if not os.path.exists(os.path.join(project, "dist", "Bench-prod-v1.0.0.zip")):
        sys.exit("tavik build made no package")
    alone.append(timed(fakeOurs) - timed(fakePair))
b, f = statistics.median(bare), statistics.median(full)
ratios = [y / x for x, y in zip(bare, full)]
print(f"rounds {rounds}, load average {loadBefore} before, {load()} after")
print(f"npx vite build x2, one after the other  median {b*1000:8.1f} ms  (min {min(bare)*1000:.1f}, max {max(bare)*1000:.1f})")
print(f"tavik build (--skip-typecheck)         median {f*1000:8.1f} ms  (min {min(full)*1000:.1f}, max {max(full)*1000:.1f})")
print(f"ratio of the medians                    {f/b:.2f}x  (per round {min(ratios):.2f}x - {max(ratios):.2f}x; goal <= 0.70x)")
shutil.rmtree(benchOut, ignore_errors=True)
t = statistics.median(floor)
print(f"npx vite build x2, side by side (floor) median {t*1000:8.1f} ms  = {t/b:.2f}x")
a = statistics.median(alone)
print(f"tavik's own work alone (Vite replayed)  median {a*1000:8.1f} ms")
PY
