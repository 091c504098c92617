#pragma once
// The checks the platform makes before it installs a plug-in package, and the
// plug-in ID that it installs the package under.
//
// A package is a ZIP with exactly the entries contents.zip, PUBKEY (DER
// SubjectPublicKeyInfo of an RSA key) and SIGNATURE (RSASSA-PKCS1-v1_5 with
// SHA-1 over the bytes of contents.zip). contents.zip holds manifest.json
// (manifest_version 1, type "APP") and every file the manifest names.

#include <map>
#include <string>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

namespace standin {

struct Refusal {
  std::string code;     // machine-readable reason, e.g. "INVALID_SIGNATURE"
  std::string message;  // what is wrong, for people
};

struct CheckedPlugin {
  std::string id;  // derived from PUBKEY
  nlohmann::json manifest;
  std::map<std::string, std::string> files;  // contents.zip: path -> bytes
};

// The plug-in the package installs, or why the platform would refuse it.
tl::expected<CheckedPlugin, Refusal> checkPackage(const std::string& package);

// The plug-in ID of a DER SubjectPublicKeyInfo: the first 16 bytes of its
// SHA-256 digest as hexadecimal digits, each digit 0-f written as a letter a-p.
std::string pluginIdOf(const std::string& publicKeyDer);

// True for a manifest path that names a resource outside the package.
bool isExternalUrl(const std::string& path);

}  // namespace standin
