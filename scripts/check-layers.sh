#!/usr/bin/env bash
# Checks the include lines of src/ against the table of which folder may use
# which: a folder includes only the folders of its row (and itself), so no
# folder includes one above it. A new folder needs a row here. Headers at the
# top of src/ (build_info.hpp) depend on nothing and are free to include.
# Second, the operating system is called only from src/sys/ and src/term/:
# elsewhere no POSIX, Linux, GLib or Windows header is included, no stat,
# lstat, isatty or ioctl is called and no code is chosen by system (_WIN32,
# __APPLE__, __GLIBC__), so the layers above build for any system alike.
# src/formats/ is such a layer too: file formats without a system call.
# Third, a header named *_internal.hpp belongs to the topic folder of sys/
# it is in: only src/sys/ includes it.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A allowed=(
  [main]="app sys"
  [app]="commands upgrade project ui formats sys"
  [commands]="upgrade dev plugin generator nimbase settings prompt project term ui formats sys"
  [upgrade]="generator settings project ui formats sys"
  [dev]="plugin nimbase settings project ui formats sys"
  [plugin]="generator nimbase settings project formats sys"
  [generator]="project formats sys"
  [nimbase]="formats sys"
  [prompt]="term project ui formats sys"
  [term]="ui formats sys"
  [ui]="formats sys"
  [settings]="project formats sys"
  [project]="formats sys"
  [formats]="sys"
  [sys]=""
)

status=0
while IFS= read -r line; do
  file=${line%%:*}
  header=${line#*\"}
  header=${header%%\"*}
  [[ $header == */* ]] || continue
  from=${file#src/}
  from=${from%%/*}
  [[ $file == src/main.cpp ]] && from=main
  to=${header%%/*}
  [[ $from == "$to" ]] && continue
  if [[ -z ${allowed[$from]+x} ]]; then
    echo "$file: src/$from/ has no row in the table of $0" >&2
    status=1
  elif [[ " ${allowed[$from]} " != *" $to "* ]]; then
    echo "$file includes $header: src/$from/ may include only: ${allowed[$from]:-nothing else}" >&2
    status=1
  fi
done < <(grep -rn --include='*.cpp' --include='*.hpp' --include='*.in' '^#include "' src)

os_headers='^[[:space:]]*#[[:space:]]*include[[:space:]]*<(unistd\.h|sys/[^>]*\.h|poll\.h|signal\.h|termios\.h|dirent\.h|fcntl\.h|dlfcn\.h|malloc\.h|io\.h|windows\.h|libsecret/[^>]*|gio/[^>]*|glib[^>]*)>'
os_choice='^[[:space:]]*#[[:space:]]*(if|ifdef|ifndef|elif).*(_WIN32|__APPLE__|__GLIBC__)'
os_calls='::l?stat[[:space:]]*\(|(^|[^[:alnum:]_:.])(l?stat|isatty|ioctl)[[:space:]]*\(|::(isatty|ioctl)\b'
while IFS= read -r line; do
  file=${line%%:*}
  rest=${line#*:}
  number=${rest%%:*}
  code=${rest#*:}
  [[ $code =~ ^[[:space:]]*// ]] && continue
  echo "$file:$number: operating-system header, call or choice outside src/sys/ and src/term/: ${code#"${code%%[![:space:]]*}"}" >&2
  status=1
done < <(grep -rnE --include='*.cpp' --include='*.hpp' --include='*.in' "$os_headers|$os_calls|$os_choice" src |
  grep -vE '^src/(sys|term)/' || true)

while IFS= read -r line; do
  header=${line#*\"}
  echo "${line%%:*}: only src/sys/ includes ${header%%\"*}" >&2
  status=1
done < <(grep -rnE --include='*.cpp' --include='*.hpp' --include='*.in' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"sys/[^"]*_internal\.hpp"' src |
  grep -vE '^src/sys/' || true)
exit $status
