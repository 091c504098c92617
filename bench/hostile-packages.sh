#!/usr/bin/env bash
# Peak memory and time of `tavik verify` on hostile packages of a few
# kilobytes that unpack to very large or very long manifests, against a small
# sound package.
#
#   bench/hostile-packages.sh [build folder] [work folder]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
work=${2:-${TMPDIR:-/tmp}/tavik-bench-hostile}
tavik="$build/tavik"

for tool in /usr/bin/time openssl python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
[ -x "$tavik" ] || { echo "build tavik first: cmake --build $build" >&2; exit 1; }

mkdir -p "$work"
key="$work/key.pem"
[ -f "$key" ] || openssl genrsa -traditional -out "$key" 1024 2>/dev/null

# Each package: contents.zip with the named manifest (and one script), signed
# with the key, both archives deflated.
python3 - "$work" "$key" <<'PY'
import io, json, subprocess, sys, zipfile

work, key = sys.argv[1:3]

def archive(entries):
    sink = io.BytesIO()
    with zipfile.ZipFile(sink, 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for name, data in entries:
            z.writestr(zipfile.ZipInfo(name, (1980, 1, 1, 0, 0, 0)), data, zipfile.ZIP_DEFLATED)
    return sink.getvalue()

def package(name, manifest):
    contents = archive([('manifest.json', manifest), ('js/desktop.js', b'x')])
    pub = subprocess.run(['openssl', 'pkey', '-in', key, '-pubout', '-outform', 'DER'],
                         capture_output=True, check=True).stdout
    sig = subprocess.run(['openssl', 'dgst', '-sha1', '-sign', key], input=contents,
                         capture_output=True, check=True).stdout
    with open(f'{work}/{name}.zip', 'wb') as out:
        out.write(archive([('contents.zip', contents), ('PUBKEY', pub), ('SIGNATURE', sig)]))

base = {'manifest_version': 1, 'type': 'APP', 'version': '1.0.0', 'icon': 'js/desktop.js',
        'name': {'ja': 'a', 'en': 'b'}, 'desktop': {'js': ['js/desktop.js']}}
package('sound', json.dumps(base).encode())
package('open-brackets-250MiB', b'[' * (250 * 1024 * 1024))
many = dict(base, desktop={'js': [f'm/{i}.js' for i in range(2_000_000)]})
package('names-2M', json.dumps(many).encode())
within = dict(base, desktop={'js': [f'm/{i}.js' for i in range(60_000)]})
package('names-60k-under-1MiB', json.dumps(within).encode())
PY

printf '%-24s %10s %12s %10s %10s %12s\n' package bytes "peak RSS" "wall s" "CPU s" "output bytes"
for name in sound open-brackets-250MiB names-2M names-60k-under-1MiB; do
  file="$work/$name.zip"
  set +e
  /usr/bin/time -f "%M %e %U %S" -o "$work/time" "$tavik" verify "$file" >"$work/out" 2>&1
  set -e
  read -r rss seconds user system < <(tail -n 1 "$work/time")
  cpu=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }')
  printf '%-24s %10s %9s KiB %10s %10s %12s\n' "$name" "$(stat -c %s "$file")" "$rss" "$seconds" "$cpu" \
    "$(stat -c %s "$work/out")"
done
