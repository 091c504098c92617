#pragma once
// Every path the tool uses, relative to the project root. Whoever writes a
// file creates its missing parent folders with mode 0755.

#include <string_view>

namespace tavik::project {

inline constexpr std::string_view kTavikDir = ".tavik";
inline constexpr std::string_view kConfigFile = ".tavik/config.json";
inline constexpr std::string_view kManifestFile = ".tavik/manifest.json";
inline constexpr std::string_view kViteConfigFile = ".tavik/vite.config.ts";
inline constexpr std::string_view kKeysDir = ".tavik/keys";
inline constexpr std::string_view kDevKeyFile = ".tavik/keys/private.dev.ppk";
inline constexpr std::string_view kProdKeyFile = ".tavik/keys/private.prod.ppk";
inline constexpr std::string_view kCertsDir = ".tavik/certs";
inline constexpr std::string_view kCertFile = ".tavik/certs/localhost.pem";
inline constexpr std::string_view kCertKeyFile = ".tavik/certs/localhost-key.pem";
inline constexpr std::string_view kDevPluginDir = ".tavik/managed/dev-plugin";
inline constexpr std::string_view kDevPluginZip = ".tavik/managed/dev-plugin.zip";
// The loader folder of `tavik dev --hmr`: dev-plugin with module loaders.
inline constexpr std::string_view kDevPluginHmrDir = ".tavik/managed/dev-plugin-hmr";
inline constexpr std::string_view kLoaderMetaFile = ".tavik/managed/loader.meta.json";
// Followed by the local date and time as YYYYMMDD-HHMMSS.
inline constexpr std::string_view kBackupDirPrefix = ".tavik-backup-";
inline constexpr std::string_view kEnvFile = ".env";
// Read after .env (its values win); passwords go here when git tracks .env.
inline constexpr std::string_view kEnvLocalFile = ".env.local";
inline constexpr std::string_view kPackageJsonFile = "package.json";
inline constexpr std::string_view kNodeModulesDir = "node_modules";
inline constexpr std::string_view kTsconfigFile = "tsconfig.json";
inline constexpr std::string_view kEslintConfigFile = "eslint.config.js";
inline constexpr std::string_view kGitignoreFile = ".gitignore";
inline constexpr std::string_view kReadmeFile = "README.md";
inline constexpr std::string_view kIconFile = "icon.png";
inline constexpr std::string_view kSourceDir = "src";
inline constexpr std::string_view kMainSourceDir = "src/main";
inline constexpr std::string_view kConfigSourceDir = "src/config";
inline constexpr std::string_view kConfigPageFile = "src/config/index.html";
// Type declarations of projects with TypeScript entries.
inline constexpr std::string_view kNimbaseDeclarationFile = "src/nimbase.d.ts";
inline constexpr std::string_view kViteEnvDeclarationFile = "src/vite-env.d.ts";
// Vite copies this folder, when there is one, into every build.
inline constexpr std::string_view kPublicDir = "public";
inline constexpr std::string_view kDistDir = "dist";
inline constexpr std::string_view kDistPluginDir = "dist/plugin";
// The previous dist/ while a build runs, and what is left of it while it is
// being removed after the build succeeded.
inline constexpr std::string_view kDistAsideDir = ".tavik/dist.previous";
inline constexpr std::string_view kDistDiscardedPrefix = ".tavik/dist.discarded-";
// The output of the settings-page Vite run while it runs beside the main run
// (which empties dist/); moved into dist/ once both have succeeded.
inline constexpr std::string_view kConfigBuildDir = ".tavik/dist.config";
// Held (flock) by the commands that write the project, one at a time; there
// only while held.
inline constexpr std::string_view kLockFile = ".tavik/tavik.lock";
inline constexpr std::string_view kLicenseFiles[] = {"LICENSE", "LICENSE.txt"};
// The package managers' lock files are in their table: project/package_manager.hpp.
// Lock files they write besides those: npm's, and the text lock of newer bun
// releases.
inline constexpr std::string_view kOtherLockFiles[] = {"package-lock.json", "bun.lock"};

}  // namespace tavik::project
