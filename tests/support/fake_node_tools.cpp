#include "support/fake_node_tools.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "sys/files/files.hpp"

namespace tavik::test {

// Any run whose first two arguments are not "vite build" takes the dev-server branch. In a build,
// FAKE_VITE_AWAIT_CONFIG=N makes the main run poll every 0.05 s, up to N*20 times (N=3 gives 60
// tries, about 3 s), for a "config " line in the log. It then waits for the config run's EXIT trap
// to create "$log.config-ended" and empties its folder. A non-config run removes that marker
// first, so a marker left by an earlier run does not count.
void writeFakeNpx(const fs::path& binDir) {
  // Only shell built-ins unless a test asks for more: quick even on a busy
  // machine, so the main run has ended before the config run could start
  // beside it.
  static constexpr const char* kScript = R"SH(#!/bin/sh
log="$FAKE_VITE_LOG"
if [ -n "$FAKE_VITE_ENV_LOG" ]; then env > "$FAKE_VITE_ENV_LOG"; fi
if [ "$1 $2" != "vite build" ]; then
  if [ -n "$log" ]; then echo "$*" >> "$log"; fi
  if [ -n "$log" ] && [ -n "$TAVIK_HMR" ]; then echo "TAVIK_HMR=$TAVIK_HMR" >> "$log"; fi
  echo "fake dev server ready"
  if [ -n "$FAKE_DEV_SLEEP" ]; then exec sleep "$FAKE_DEV_SLEEP"; fi
  if [ -n "$FAKE_DEV_PARTIAL" ]; then printf '%s' "$FAKE_DEV_PARTIAL"; fi
  exit "${FAKE_DEV_EXIT:-0}"
fi
if [ -n "$FAKE_VITE_SIGIGN" ]; then grep SigIgn /proc/self/status > "$FAKE_VITE_SIGIGN"; fi
await="$FAKE_VITE_AWAIT_CONFIG"
ended="$log.config-ended"
if [ "$VITE_BUILD_ENTRY" = config ]; then
  if [ -n "$FAKE_VITE_CONFIG_SLEEP" ]; then echo $$ > "$log.config-pid"; fi
  if [ -n "$await" ]; then trap ': > "$ended"' EXIT; fi
elif [ -n "$await" ]; then
  rm -f "$ended"
fi
if [ -n "$log" ]; then echo "$VITE_BUILD_ENTRY $*" >> "$log"; fi
out=dist
while [ $# -gt 0 ]; do
  if [ -n "$FAKE_VITE_UNKNOWN_OPTION" ] && [ "$1" = "$FAKE_VITE_UNKNOWN_OPTION" ]; then
    echo "CACError: Unknown option \`$1\`"
    exit 1
  fi
  if [ "$1" = "--outDir" ]; then out="$2"; shift; fi
  shift
done
if [ "$VITE_BUILD_ENTRY" = main ] && [ -n "$await" ]; then
  tries=0
  until grep -q "^config " "$log"; do
    tries=$((tries + 1))
    if [ $tries -gt $((await * 20)) ]; then
      echo "fake vite: no config run beside the main run"
      exit 1
    fi
    sleep 0.05
  done
fi
if [ "$FAKE_VITE_FAIL" = "$VITE_BUILD_ENTRY" ]; then
  echo "fake vite: cannot build $VITE_BUILD_ENTRY"
  echo "fake vite: details on stderr" >&2
  exit 1
fi
if [ "$FAKE_VITE_SILENT" = "$VITE_BUILD_ENTRY" ]; then
  exit 0
fi
if [ "$VITE_BUILD_ENTRY" = config ] && [ -n "$FAKE_VITE_CONFIG_SLEEP" ]; then
  exec sleep "$FAKE_VITE_CONFIG_SLEEP"
fi
if [ -n "$FAKE_VITE_SLEEP" ]; then sleep "$FAKE_VITE_SLEEP"; fi
if [ "$VITE_BUILD_ENTRY" = main ] && [ -n "$await" ]; then
  # The worst moment for a config run beside: once it has written everything.
  tries=0
  until [ -e "$ended" ] || [ $tries -gt $((await * 20)) ]; do
    tries=$((tries + 1))
    sleep 0.05
  done
  # Then the folder is emptied, as Vite does for the main entry.
  rm -rf "$out"
fi
[ -d "$out" ] || mkdir -p "$out"
if [ -n "$FAKE_VITE_PUBLIC" ]; then cp -R "$FAKE_VITE_PUBLIC/." "$out/"; fi
if [ -n "$FAKE_VITE_BYTES" ]; then
  head -c "$FAKE_VITE_BYTES" /dev/urandom > "$out/$VITE_BUILD_ENTRY.js"
else
  mark=""
  if [ -n "$FAKE_VITE_MARK" ]; then mark=", '$FAKE_VITE_MARK'"; fi
  echo "console.log('$VITE_BUILD_ENTRY'$mark);" > "$out/$VITE_BUILD_ENTRY.js"
fi
if [ -n "$FAKE_VITE_CSS" ]; then echo "body{}" > "$out/$VITE_BUILD_ENTRY.css"; fi
exit 0
)SH";
  // ASSERT_TRUE returns from this function only, so the script is not written when the folder
  // cannot be made.
  ASSERT_TRUE(sys::makeDirs(binDir));
  // Mode 0755 lets the PATH lookup execute the script.
  ASSERT_TRUE(sys::writeFileAtomic(binDir / "npx", kScript, 0755));
}

void useFakeNpx(ChildEnvironment& env, const fs::path& binDir, const fs::path& log) {
  const char* path = std::getenv("PATH");
  env.set["PATH"] = binDir.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
  env.set["FAKE_VITE_LOG"] = log.string();
}

void writeFakePackageManagers(const fs::path& binDir, const fs::path& log,
                              const std::vector<std::string>& names) {
  ASSERT_TRUE(sys::makeDirs(binDir));
  for (const auto& name : names) {
    // The log path is fixed in the text here, while NPM_STUB_FAIL is read each time the script
    // runs; "pnpm" called as "pnpm add x" in /p appends "pnpm add x in /p".
    const std::string script =
        "#!/bin/sh\necho \"" + name + " $* in $(pwd)\" >> '" + log.string() +
        "'\nif [ -n \"$NPM_STUB_FAIL\" ]; then echo 'ERR! network down' >&2; exit 1; fi\n";
    ASSERT_TRUE(sys::writeFileAtomic(binDir / name, script, 0755));
  }
}

}  // namespace tavik::test
