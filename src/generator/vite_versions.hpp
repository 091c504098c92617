#pragma once
// The one table of required Vite package versions, shared by the staleness
// check, the upgrade and the scaffold, and the Node.js versions that can run
// those packages. Order carries no meaning.

#include <array>
#include <string_view>

namespace tavik::generator {

struct PackageVersion {
  std::string_view name;
  std::string_view version;
};

inline constexpr std::array<PackageVersion, 4> kRequiredViteVersions = {{
    {"vite", "^8.0.0"},
    {"@vitejs/plugin-react", "^6.0.0"},
    {"@vitejs/plugin-vue", "^6.0.0"},
    {"@sveltejs/vite-plugin-svelte", "^7.0.0"},
}};

// The Node.js versions the Vite above runs on (its "engines" field):
// ^20.19.0 || >=22.12.0. Each span is [from, below) by major.minor.patch;
// belowMajor 0 leaves the span open upwards.
struct NodeVersionSpan {
  int fromMajor, fromMinor, fromPatch;
  int belowMajor;
};
inline constexpr std::array<NodeVersionSpan, 2> kSupportedNodeVersions = {{
    {20, 19, 0, 21},
    {22, 12, 0, 0},
}};
// What a user is told when the installed Node.js lies outside those spans.
inline constexpr std::string_view kSupportedNodeVersionsHint = "v20.19以上 または v22.12以上が必要です";

// True when `version` (as `node --version` prints it: "v22.12.0") lies in one
// of the supported spans. A pre-release ("v23.0.0-rc.1") or a text that is no
// full version never does.
bool isSupportedNodeVersion(std::string_view version);

}  // namespace tavik::generator
