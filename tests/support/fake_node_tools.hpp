#pragma once
// The stand-ins for node's tools that tests put first on the search path, with
// every knob they have. Each is steered by environment variables, all of
// them optional.
//
// The one stand-in `npx`: it plays `npx vite build` and the Vite dev server
// (`npx vite ...`) quickly and without node. Either writes its whole
// environment into FAKE_VITE_ENV_LOG when that is set.
//
// `npx vite build [arguments]` (the tool sets VITE_BUILD_ENTRY to main or
// config):
//   FAKE_VITE_LOG            file that gets the line "<VITE_BUILD_ENTRY> <arguments>"
//   FAKE_VITE_FAIL           entry that fails, printing "fake vite: cannot
//                            build <entry>" on stdout and "fake vite: details
//                            on stderr" on stderr
//   FAKE_VITE_UNKNOWN_OPTION an argument that fails the run as Vite fails on an
//                            option it does not know ("CACError: Unknown option")
//   FAKE_VITE_SIGIGN         file that gets the SigIgn line of /proc/self/status
//                            (the signals the run started with ignored)
//   FAKE_VITE_SLEEP          seconds to wait before writing anything
//   FAKE_VITE_CONFIG_SLEEP   the config run writes its process ID to
//                            "$FAKE_VITE_LOG.config-pid", then sleeps that many
//                            seconds instead of writing anything
//   FAKE_VITE_AWAIT_CONFIG   the main run waits up to that many seconds until
//                            the config run has started (and fails with "fake
//                            vite: no config run beside the main run" when it
//                            has not), then for the config run's end, then
//                            empties its output folder as Vite does for the
//                            main entry
//   FAKE_VITE_PUBLIC         folder copied into the output folder first, as
//                            Vite copies a public folder
//   FAKE_VITE_BYTES          the entry's .js gets that many random bytes
//   FAKE_VITE_MARK           otherwise the .js is "console.log('<entry>',
//                            '<mark>');" instead of "console.log('<entry>');"
//   FAKE_VITE_CSS            also write <entry>.css ("body{}")
// The output folder is dist, or the folder of an `--outDir` argument.
//
// Any other run is the dev server: it appends its arguments to FAKE_VITE_LOG
// (and a line "TAVIK_HMR=<value>" when that variable is set),
// prints "fake dev server ready", then
//   FAKE_DEV_SLEEP           sleeps that many seconds (as the same process), or
//   FAKE_DEV_PARTIAL         prints this without a line end, and
//   FAKE_DEV_EXIT            exits with this status (default 0).
//
// The stand-in package managers (npm, pnpm, yarn, bun, or any name): each
// appends "<name> <arguments> in <working directory>" to its log file and
// succeeds, unless
//   NPM_STUB_FAIL            is set: then it prints "ERR! network down" on
//                            stderr and fails.

#include <filesystem>
#include <string>
#include <vector>

#include "support/child_environment.hpp"

namespace tavik::test {

namespace fs = std::filesystem;

// Writes the stand-in as `binDir`/npx (the folder created when missing).
// Aborts the test on failure (ASSERT-style: check HasFatalFailure()).
void writeFakeNpx(const fs::path& binDir);

// The environment entries that put `binDir` first on the search path and log
// to `log` (FAKE_VITE_LOG).
void useFakeNpx(ChildEnvironment& env, const fs::path& binDir, const fs::path& log);

// Writes the stand-in package managers `names` into `binDir`, logging to `log`.
void writeFakePackageManagers(const fs::path& binDir, const fs::path& log,
                              const std::vector<std::string>& names = {"npm", "pnpm", "yarn", "bun"});

}  // namespace tavik::test
