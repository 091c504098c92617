#pragma once
// The checks the platform makes before it installs a plug-in package, and the
// plug-in ID that it installs the package under. `tavik verify`, the build,
// the deploy and the platform stand-in all check packages here.
//
// A package is a ZIP with exactly the entries contents.zip, PUBKEY (DER
// SubjectPublicKeyInfo of an RSA key) and SIGNATURE (RSASSA-PKCS1-v1_5 with
// SHA-1 over the bytes of contents.zip). contents.zip holds manifest.json
// (manifest_version 1, type "APP", a version and a name) and every file the
// manifest names, each entry inside the plug-in's folder.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "nimbase/platform_limits.hpp"
#include "sys/error.hpp"

namespace tavik::plugin {

// One reason the platform would refuse a package.
struct PackageFault {
  std::string code;     // machine-readable reason, e.g. "INVALID_SIGNATURE"
  std::string message;  // what is wrong, for people
};

struct CheckedPackage {
  std::string pluginId;                      // derived from PUBKEY; empty when there is none
  nlohmann::json manifest;                   // null when contents.zip holds no readable manifest
  std::map<std::string, std::string> files;  // contents.zip: path -> bytes
  // The faults found, in the order the platform meets them: the first is
  // the one it names. Empty when the platform would install the package.
  // At most kMaxListedFaults are kept; moreFaults counts the rest.
  std::vector<PackageFault> faults;
  std::uint64_t moreFaults = 0;
  // Of the file, when checkPackageFile read one: its size and SHA-256 digest
  // in lowercase hexadecimal digits.
  std::uint64_t bytes = 0;
  std::string sha256;
};

// The largest manifest.json read: a manifest holds a few hundred bytes, and
// this keeps what a hostile one costs to parse small whatever it holds.
inline constexpr std::size_t kMaxManifestBytes = 1024 * 1024;
// The faults a check lists before it only counts them.
inline constexpr std::size_t kMaxListedFaults = 20;

struct PackageLimits {
  std::uint64_t maxPackageBytes = nimbase::kMaxRequestBytes;
};

// The plug-in the package installs and every fault found in it.
CheckedPackage checkPackage(const std::string& package, const PackageLimits& limits = {});

// Reads the file (at most the largest package, plus one byte to tell it is
// too large) and checks it. Fails only when the file cannot be read.
sys::Result<CheckedPackage> checkPackageFile(const std::filesystem::path& file);

// The plug-in ID of a DER SubjectPublicKeyInfo: the first 16 bytes of its
// SHA-256 digest as hexadecimal digits, each digit 0-f written as a letter a-p.
std::string pluginIdOf(const std::string& publicKeyDer);

// True for a manifest path that names a resource outside the package.
bool isExternalUrl(const std::string& path);

// The faults, one a line, and "and K more" for those not listed.
std::string faultLines(const std::vector<PackageFault>& faults, std::uint64_t moreFaults = 0);

}  // namespace tavik::plugin
