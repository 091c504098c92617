#pragma once
// Runs tavik.exe (the Windows build of the same sources) under wine, from
// Linux tests that compare it with the Linux binary and use the Linux
// stand-in, npm and a pseudo-terminal around it.
//
// Every run shares one wine prefix of the build folder (made once, under a
// lock, on first use): a prefix takes tens of seconds to make, and its
// registry (the Credential Manager's entries among it) outlives one run, so
// tests use names of their own.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/tavik_runner.hpp"

namespace tavik::test::wine {

namespace fs = std::filesystem;

// The built tavik.exe, the wine program and the prefix this build uses.
fs::path windowsTavik();
fs::path wineProgram();
fs::path winePrefix();

// Makes the prefix once (wineboot), safe to call from tests running at the
// same time in other processes.
void ensurePrefix();

// The environment a wine program starts from: the minimal environment of the
// Linux runs (home `home`), with the prefix, no window system and no wine
// debugging output.
std::map<std::string, std::string> wineEnvironment(const fs::path& home);

// The Windows form of a Linux path as wine shows it (Z:\tmp\x).
std::string windowsPath(const fs::path& linuxPath);

// Runs `wine tavik.exe args` like runTavik (a fresh home, options.env on
// top). The exit status is the Windows exit code's low byte, as wine passes
// it on.
RunResult runWindowsTavik(const std::vector<std::string>& args, const RunOptions& options = {});

// Runs any Windows program (a path to an .exe or a name wine finds) so.
RunResult runWindowsProgram(const std::string& program, const std::vector<std::string>& args,
                            const RunOptions& options = {});

}  // namespace tavik::test::wine
