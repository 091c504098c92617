#pragma once
// What a build reads, by content: the fingerprint of a project's build inputs
// and its record beside the package it was built from.
//
// The rule of which files count, the one place that says it: every file under
// the project root counts, hidden ones included, except what no build reads
// or what the tool itself writes:
//   - dist/ (the build's output) and .git/ at the root;
//   - every folder named node_modules, at any depth (what is installed there
//     is pinned by package.json and the lock file, which count);
//   - Vite's passing copies of its configuration (vite.config.*.timestamp-*);
//   - the backup folders .tavik-backup-* of `tavik upgrade`;
//   - under .tavik/: managed/ (the development loader), certs/ (the dev
//     server's certificate), the project lock tavik.lock and the build's own
//     work folders (dist.previous, dist.discarded-*, dist.config).
// Everything else counts, whatever its name: .env files (the VITE_ values Vite
// compiles into the bundle), icon.png, package.json and lock files,
// tsconfig*.json, .tavik/vite.config.ts, the signing keys, the settings.
// A symbolic link counts as what it leads to when that is a file; one that
// leads to a folder or nowhere counts by its target's text. A FIFO, socket
// or device counts by its name alone (reading it could wait for ever).

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "sys/error.hpp"

namespace tavik::plugin {

namespace fs = std::filesystem;

// Relative path ("/"-separated) -> SHA-256 of the file's bytes in lowercase
// hexadecimal digits (or a marker for what is not a regular file).
using BuildInputs = std::map<std::string, std::string>;

// True when the entry at the relative path ("/"-separated), a folder or a
// file, is left out of the fingerprint.
bool isExcludedFromBuildInputs(std::string_view relativePath);

// Every build input of the project with its digest. A file that cannot be
// read counts as such (its digest says so), never as absent.
sys::Result<BuildInputs> fingerprintBuildInputs(const fs::path& projectDir);

// The digest of one file as the fingerprint has it.
std::string buildInputDigest(const fs::path& file);

// The first difference between the inputs a package was built from and the
// current ones, in the words of the rebuild line ("src/main/App.tsx が変更
// されています"); none when they are equal.
std::optional<std::string> firstInputChange(const BuildInputs& recorded, const BuildInputs& current);

// The record of a package: beside it, its file name followed by ".inputs.json".
fs::path buildRecordPath(const fs::path& package);

// Writes the record of `package` (whose bytes have the digest `packageSha256`).
sys::Status writeBuildRecord(const fs::path& package, const std::string& packageSha256,
                             const BuildInputs& inputs);

// The inputs the package at this path was built from; none when there is no
// record, the record is unreadable, or it belongs to other bytes than those
// of the package now at this path (`packageSha256`).
std::optional<BuildInputs> readBuildRecord(const fs::path& package, const std::string& packageSha256);

}  // namespace tavik::plugin
