#pragma once
// The package managers a project can use, one table: the name (the program
// and the text in files and flags), the palette colour of the questions, the
// verbs of its command line and the lock file that marks a project of it.

#include <array>
#include <optional>
#include <string_view>

namespace tavik::project {

enum class PackageManager { kNpm, kPnpm, kYarn, kBun };

struct PackageManagerInfo {
  PackageManager value;
  std::string_view name;         // the program, and the text in files and flags
  std::string_view label;        // in questions
  int colour;                    // 256-colour palette index of the label
  std::string_view installVerb;  // installs what package.json lists
  std::string_view addVerb;      // adds packages to package.json
  std::string_view devFlag;      // right after addVerb: as development packages
  std::string_view removeVerb;   // removes packages from package.json
  // The lock file whose presence marks a project of this package manager;
  // npm has none to look for, it is taken when no other lock file is there.
  std::string_view lockFile;
};

// In the order the questions offer them; detection tests the lock files in
// this order too.
inline constexpr std::array<PackageManagerInfo, 4> kPackageManagers{{
    {PackageManager::kNpm, "npm", "npm", 196, "install", "install", "-D", "uninstall", ""},
    {PackageManager::kPnpm, "pnpm", "pnpm", 39, "install", "add", "-D", "remove", "pnpm-lock.yaml"},
    {PackageManager::kYarn, "yarn", "yarn", 33, "install", "add", "-D", "remove", "yarn.lock"},
    {PackageManager::kBun, "bun", "bun", 255, "install", "add", "-D", "remove", "bun.lockb"},
}};

const PackageManagerInfo& info(PackageManager packageManager);
std::string_view name(PackageManager packageManager);

// The package manager whose name is exactly `text`; none otherwise.
std::optional<PackageManager> parsePackageManager(std::string_view text);

}  // namespace tavik::project
