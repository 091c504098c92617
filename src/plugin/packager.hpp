#pragma once
// The signed plug-in package the platform installs: a ZIP holding, in this
// order, `contents.zip` (the plug-in folder as an inner ZIP), `PUBKEY` (the
// signing key's public half, DER SubjectPublicKeyInfo) and `SIGNATURE`
// (RSASSA-PKCS1-v1_5 with SHA-1 over the exact bytes of contents.zip). Both
// archives are reproducible: the same folder and key give the same bytes.

#include <filesystem>

#include "generator/key.hpp"
#include "generator/loader.hpp"
#include "sys/error.hpp"
#include "sys/files/unnamed_file.hpp"

namespace tavik::plugin {

namespace fs = std::filesystem;

// Packages the development loader: `.tavik/managed/dev-plugin` under the
// project folder into `.tavik/managed/dev-plugin.zip`, signed with the
// development key. Loads the key first and returns its error unchanged
// without writing anything. Returns the package path. With
// LoaderMode::kModules the folder packaged is the module loaders' copy of it
// (generator::writeHmrLoader), written first.
sys::Result<fs::path> packageDevPlugin(const fs::path& projectDir,
                                       generator::LoaderMode mode = generator::LoaderMode::kBundle);

// Writes the signed package of any plug-in folder to `outputPath`, whose
// folder must exist. The inner archive is written to a file without a name
// in that folder and read back through its descriptor, so packagings that run
// at the same time never share it and nothing of it is ever left behind. The
// package itself is written without a name as well, flushed to disk and only
// then given `outputPath` in one step: a failure or an interruption (SIGINT,
// SIGTERM or SIGHUP, seen between files and between blocks of a large file)
// leaves an existing package untouched and no partial file. Error texts name
// the inner archive `outputPath + ".contents"`. Errors are returned
// unchanged.
sys::Status createPluginZip(const fs::path& sourceDir, const fs::path& outputPath,
                            const generator::PrivateKey& key);

// Writes the inner archive: one entry per file under `sourceDir` at any
// depth (hidden files included, folders without entries), named by the
// relative path with '/' separators, in a depth-first walk that visits each
// folder's names in ascending byte order. Files up to 4 MiB are read and
// deflated ahead on worker threads (at most 16 MiB of them at a time), larger
// ones are streamed; the bytes are the same either way. Anything but a folder
// or a regular file (a symbolic link is not followed) is an error, and so is a
// source that is not a folder.
sys::Status createContentsZip(const fs::path& sourceDir, const fs::path& outputPath);
// The same into an empty file without a name; `shownPath` names it in error
// texts.
sys::Status createContentsZip(const fs::path& sourceDir, const sys::UnnamedFile& file,
                              const fs::path& shownPath);

// Deflate levels of the inner archive and of the outer package (whose main
// entry is already compressed).
inline constexpr int kContentsLevel = 6;
inline constexpr int kPackageLevel = 0;

}  // namespace tavik::plugin
