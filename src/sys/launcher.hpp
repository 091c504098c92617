#pragma once
// The npm launcher (npm/tavik/bin/tavik.js) starts the tool as its child and
// names itself in TAVIK_LAUNCHER_PID. A launcher ended by SIGKILL cannot pass
// anything on, so the tool follows it by itself.

namespace tavik::sys {

inline constexpr const char* kLauncherPidVariable = "TAVIK_LAUNCHER_PID";

// When TAVIK_LAUNCHER_PID names the tool's parent, the tool gets SIGTERM as
// soon as that parent is gone, whatever ended it, and so ends as it does on
// SIGTERM instead of keeping the dev server and its port. Linux sends the
// signal again as each thread of the parent ends (Node has several), so a
// pre-build after it may be cut short. Called once at start, before any thread. Linux only; a no-op
// elsewhere.
void followLauncher();

}  // namespace tavik::sys
