#pragma once
// The generated Vite configuration .tavik/vite.config.ts: the HTTPS dev
// server with the middleware that compiles each entry into one script for the
// development loader, and the production build of one entry per run
// (VITE_BUILD_ENTRY=main or config).

#include <filesystem>
#include <string>
#include <string_view>

#include "project/framework.hpp"
#include "sys/error.hpp"

namespace tavik::generator {

// Name of the patch function that marks a current configuration file.
inline constexpr std::string_view kViteConfigMarker = "patchBrowserFalse";
// Name of the dev-server middleware that refuses .tavik/, .env and key files;
// a configuration without it serves the signing keys to any page.
inline constexpr std::string_view kViteConfigGuardMarker = "denyProtectedFiles";
// The environment variable `tavik dev --hmr` sets for the dev server ("1"):
// the configuration then leaves source changes to Vite's own hot module
// replacement. A configuration that never names it reloads the page instead.
inline constexpr std::string_view kViteConfigHmrMarker = "TAVIK_HMR";

// The loader of the user's own Vite configuration (vite.config.ts, .mts,
// .js or .mjs at the project root), merged into this one; a configuration
// without it ignores that file.
inline constexpr std::string_view kViteConfigUserMarker = "loadUserViteConfig";

// The configuration text for a framework and language: the template
// vite.config.ts with the dev server's page (dev-server-page.html) inside.
sys::Result<std::string> renderViteConfig(project::Framework framework, project::Language language);

// Creates .tavik (0755) when missing and writes .tavik/vite.config.ts (0644),
// replacing any existing file. Errors of the folder creation or the write are
// returned unchanged.
sys::Status generateViteConfig(const std::filesystem::path& projectDir, project::Framework framework,
                               project::Language language);

}  // namespace tavik::generator
