#!/usr/bin/env bash
# A release binary needs nothing at run time but glibc:
#   tests/release/check-linkage.sh BINARY GLIBC_FLOOR
# Fails when a dynamic symbol asks for a glibc version above the floor, when
# any libstdc++ (GLIBCXX_, CXXABI_) or libgcc (GCC_) version is asked for, or
# when a library other than glibc's own is needed (read from the ELF header,
# and from ldd where the binary runs on this machine).
set -euo pipefail
bin=$1 floor=$2
fail=0
bad() { echo "FAIL $bin: $*"; fail=1; }

[[ -x $bin ]] || { echo "FAIL: no binary at $bin"; exit 1; }
symbols=$(objdump -T "$bin")

# Highest GLIBC_x.y[.z] asked for, against the floor (version order, sort -V).
highest=$(grep -o 'GLIBC_[0-9][0-9.]*' <<<"$symbols" | sed 's/GLIBC_//' | sort -uV | tail -n1)
echo "$bin: highest glibc version asked for: ${highest:-none} (floor $floor)"
if [[ -n $highest && $(printf '%s\n%s\n' "$highest" "$floor" | sort -V | tail -n1) != "$floor" ]]; then
  bad "needs GLIBC_$highest, above the floor $floor:"
  grep -E "GLIBC_${highest//./\\.}([^.0-9]|\$)" <<<"$symbols" | head -n 10 || true
fi
if grep -Eq 'GLIBCXX_|CXXABI_|(^|[^A-Z_])GCC_[0-9]' <<<"$symbols"; then
  bad "asks for libstdc++/libgcc symbol versions:"
  grep -E 'GLIBCXX_|CXXABI_|(^|[^A-Z_])GCC_[0-9]' <<<"$symbols" | head -n 10 || true
fi

# Needed libraries: glibc's own only.
needed=$(objdump -p "$bin" | awk '$1=="NEEDED"{print $2}')
echo "$bin: needs $(tr '\n' ' ' <<<"$needed")"
while read -r lib; do
  [[ -z $lib ]] && continue
  case $lib in
    libc.so.6 | libm.so.6 | libdl.so.2 | libpthread.so.0 | librt.so.1 | ld-linux-*.so.*) ;;
    *) bad "needs $lib" ;;
  esac
done <<<"$needed"

# ldd, where the binary is for this machine.
if [[ $(objdump -f "$bin" | awk '/architecture:/{print $2}') == "$(objdump -f /bin/sh | awk '/architecture:/{print $2}')" ]]; then
  libs=$(ldd "$bin")
  if grep -Ei 'libcurl|libssl|libcrypto|libstdc\+\+|libgcc_s|not found' <<<"$libs"; then
    bad "ldd lists libraries beyond glibc"
  fi
fi
((fail == 0)) && echo "ok: $bin needs glibc >= $floor only"
exit $fail
