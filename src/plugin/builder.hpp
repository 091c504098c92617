#pragma once
// The production build: two Vite runs, the plug-in folder dist/plugin in the
// platform's layout, the production manifest, and the signed package
// dist/<name>-<mode>-v<version>.zip. No console output of its own.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "settings/config.hpp"
#include "sys/error.hpp"
#include "sys/files/files.hpp"
#include "sys/process/process.hpp"

namespace tavik::plugin {

namespace fs = std::filesystem;

struct BuildOptions {
  std::string mode;  // only the exact text "pre" builds a preview; anything else is prod
  // false adds `--minify false` to both Vite runs; the Vite configuration
  // drops console calls when it minifies
  bool minify = true;
  // Runs the project's `typecheck` script (package.json) beside the Vite
  // runs; its failure fails the build.
  bool typecheck = false;
};

// The fixed settings-page fragment used when src/config/index.html does not exist.
inline constexpr std::string_view kDefaultConfigHtml = "<div id=\"config-root\"></div>\n";

// Builds the project in `projectDir` (absolute) and returns the package path.
// The old dist/ is moved aside first and removed only once the new package is
// complete; after a failure, or SIGINT/SIGTERM/SIGHUP (which wait until then,
// sys/interrupt), dist/ is back as it was. The caller holds the project lock.
sys::Result<fs::path> build(const fs::path& projectDir, const BuildOptions& options);

// Steps of Build, each returning its cause unwrapped.

// `npx vite build --config <abs .tavik/vite.config.ts> [--minify false]` with
// VITE_BUILD_ENTRY=main and =config. The config run starts beside a main run
// still going after a short head start (with `--outDir .tavik/dist.config`,
// its outputs moved into dist/ afterwards, and `--bypass-lock` for a Vite
// that locks a project while it builds); otherwise, and whenever the
// installed Vite's release is unknown, it starts after the main run
// succeeded. A failing main run is reported, and a config run beside it
// ended; a config run that failed beside the main run is run once more
// alone and that run is reported. A failure's text is the process error, a
// line feed and the run's combined output.
sys::Status runViteBuild(const fs::path& projectDir, const BuildOptions& options);
// Creates js, css and html in dist/plugin and copies the Vite outputs there
// for the configured targets.
sys::Status organizeDistFiles(const fs::path& projectDir, const project::Targets& targets);
// Removes dist/main.js, main.css, config.js and config.css; never fails.
void cleanupTempFiles(const fs::path& projectDir);
// The production manifest object derived from the project manifest (a
// generic object); `pluginDir` is consulted for the style sheets present.
sys::Result<nlohmann::json> prodManifest(nlohmann::json manifest, bool preMode,
                                         const project::Targets& targets, const fs::path& pluginDir);
// Reads .tavik/manifest.json and writes dist/plugin/manifest.json.
sys::Status generateProdManifest(const fs::path& projectDir, bool preMode, const project::Targets& targets);
// dist/plugin/html/config.html from src/config/index.html (a regular file of
// at most sys::kMaxProjectFileBytes), or the fixed fragment when there is no
// such file; any other read error is returned.
sys::Status generateProdConfigHtml(const fs::path& projectDir);
// Copies the first of LICENSE and LICENSE.txt that exists into dist/plugin
// (a regular file of at most sys::kMaxProjectFileBytes).
sys::Status copyLicenseIfExists(const fs::path& projectDir);

// How many errors of a failed type check a build names.
inline constexpr size_t kTypeErrorLines = 5;
// Starts `<package manager> run typecheck` in the project (output captured);
// nothing when package.json has no such script.
sys::Result<std::optional<sys::Child>> startTypecheck(const fs::path& projectDir);
// Waits for it; a failure names the command and the first errors it printed.
sys::Status finishTypecheck(const fs::path& projectDir, sys::Child& child);
// The first `limit` errors in a type checker's output (tsc and vue-tsc
// "file(line,col): error TS...", svelte-check "file:line:col" then "Error:
// ..."), paths inside the project made relative; the last lines of the
// output when none is recognised.
std::string firstTypeErrors(std::string_view output, const fs::path& projectDir, size_t limit);

// Copies a file whole (a regular file of at most `maxBytes`), written with
// mode 0644.
sys::Status copyBuildFile(const fs::path& from, const fs::path& to, uint64_t maxBytes = sys::kNoSizeLimit);

}  // namespace tavik::plugin
