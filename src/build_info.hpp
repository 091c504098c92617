#pragma once

namespace tavik {
// The tool's version text, set at build time (CMake cache TAVIK_VERSION).
extern const char* const kVersion;
// Hosting domain suffix added to bare subdomains, set at build time
// (CMake cache TAVIK_DEFAULT_DOMAIN_SUFFIX); TAVIK_DEFAULT_DOMAIN_SUFFIX in the
// environment overrides it at run time.
extern const char* const kDefaultDomainSuffix;
}  // namespace tavik
