#pragma once
// The one table of required Vite package versions, shared by the staleness
// check, the upgrade and the scaffold; the Node.js versions that can run
// those packages; and the Vite release whose builds hold a lock. Order
// carries no meaning.

#include <array>
#include <optional>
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

// A version text "8.4.2-beta.1" read as its three numbers and the rest
// ("-beta.1"); nothing when it does not start with three dot-separated
// decimal numbers.
struct Release {
  int major = 0, minor = 0, patch = 0;
  std::string_view rest;
};
std::optional<Release> parseRelease(std::string_view text);

// Whether a Vite of this version (its package.json "version") refuses a
// second build of a project while one runs, unless told `--bypass-lock`, an
// option older releases reject. That lock came with 8.4.0; a pre-release of
// it comes before. Nothing when the text is no release.
std::optional<bool> viteHasBuildLock(std::string_view version);

// True when `version` (as `node --version` prints it: "v22.12.0") lies in one
// of the supported spans. A pre-release ("v23.0.0-rc.1") or a text that is no
// full version never does.
bool isSupportedNodeVersion(std::string_view version);

}  // namespace tavik::generator
