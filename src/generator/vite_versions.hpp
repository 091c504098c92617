#pragma once
// The one table of required Vite package versions, shared by the staleness
// check, the upgrade and the scaffold. Order carries no meaning.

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

}  // namespace tavik::generator
