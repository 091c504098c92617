#!/usr/bin/env bash
# Packaging benchmark: the library's signed plug-in package against
# `zip -q -r -6` plus `openssl dgst -sha1 -sign` of the same folder, in the
# same run, alternating, several rounds.
#
#   bench/package.sh [build folder] [work folder]
#
# Environment: ROUNDS (default 3), SIZE_MIB (default 100), FILES (default 5000).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
work=${2:-${TMPDIR:-/tmp}/tavik-bench-package}
rounds=${ROUNDS:-3}
size=${SIZE_MIB:-100}
files=${FILES:-5000}
bench="$build/bench/bench_package"

for tool in /usr/bin/time zip openssl python3 unzip; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
[ -x "$bench" ] || { echo "build bench_package first: cmake --build $build --target bench_package" >&2; exit 1; }

mkdir -p "$work"
folder="$work/plugin-$size-$files"
if [ ! -f "$folder/manifest.json" ]; then
  echo "generating $folder ..."
  rm -rf "$folder"
  python3 "$here/make_plugin_folder.py" "$folder" "$size" "$files"
fi
key="$work/key.pem"
[ -f "$key" ] || openssl genrsa -traditional -out "$key" 1024 2>/dev/null

echo "folder: $(du -sb "$folder" | cut -f1) bytes in $(find "$folder" -type f | wc -l) files"
find "$folder" -type f -exec cat {} + >/dev/null  # warm the page cache for both sides

results="$work/results.txt"
: >"$results"
for round in $(seq "$rounds"); do
  rm -f "$work/ours.zip" "$work/ref.zip" "$work/ref.sig"
  /usr/bin/time -f "%e %U %S %M" -o "$work/t.ours" "$bench" "$folder" "$work/ours.zip" "$key" >/dev/null
  (cd "$folder" && /usr/bin/time -f "%e %U %S %M" -o "$work/t.zip" zip -q -r -6 "$work/ref.zip" .)
  /usr/bin/time -f "%e %U %S %M" -o "$work/t.sign" openssl dgst -sha1 -sign "$key" -out "$work/ref.sig" "$work/ref.zip"
  echo "$round $(cat "$work/t.ours") $(cat "$work/t.zip") $(cat "$work/t.sign")" >>"$results"
done

inner=$(python3 -c 'import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).getinfo("contents.zip").file_size)' "$work/ours.zip")
package=$(stat -c %s "$work/ours.zip")
reference=$(stat -c %s "$work/ref.zip")
echo "inner contents.zip: $inner bytes; package: $package bytes; zip -6: $reference bytes"
echo
awk -v inner="$inner" '
  function median(a, n,   i, j, t) {
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return (n % 2) ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  {
    n++
    ow[n] = $2; oc[n] = $3 + $4; om[n] = $5
    pw[n] = $6 + $10; pc[n] = $7 + $8 + $11 + $12; pm[n] = ($9 > $13 ? $9 : $13)
    printf "round %d: tavik %.2f s wall, %.2f s cpu, %d KiB peak | zip+openssl %.2f s wall, %.2f s cpu, %d KiB peak | wall ratio %.2fx, cpu ratio %.2fx\n",
      $1, ow[n], oc[n], om[n], pw[n], pc[n], pm[n], ow[n] / pw[n], oc[n] / pc[n]
  }
  END {
    mow = median(ow, n); moc = median(oc, n); mpw = median(pw, n); mpc = median(pc, n); mom = median(om, n)
    budget = inner / 1024 + 20 * 1024
    printf "\nmedian: tavik %.2f s wall / %.2f s cpu; zip+openssl %.2f s wall / %.2f s cpu\n", mow, moc, mpw, mpc
    printf "time ratio (goal <= 1.00x): wall %.2fx, cpu %.2fx\n", mow / mpw, moc / mpc
    printf "peak memory: %d KiB (goal <= inner + 20 MiB = %d KiB): %s\n", mom, budget, (mom <= budget ? "ok" : "OVER")
  }' "$results"
