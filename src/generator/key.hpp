#pragma once
// The project's two RSA signing keys and the plug-in ID derived from a key.
// A plug-in's identity on the platform is its key: the same key always gives
// the same ID, and the key files are never rewritten once they exist.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <openssl/types.h>

#include "sys/error.hpp"

namespace tavik::generator {

namespace fs = std::filesystem;

// An RSA private key. A key returned without an error always holds a key.
struct PrivateKey {
  std::shared_ptr<EVP_PKEY> pkey;
  // Modulus size in bits (1024 for the keys generateKeys makes).
  [[nodiscard]] int bits() const;
};

// Creates `.tavik/keys` (0755, parents included) under the project folder and
// whichever of `private.dev.ppk` and `private.prod.ppk` does not exist yet:
// a fresh 1024-bit RSA key, exponent 65537, PKCS #1 PEM ("RSA PRIVATE KEY"),
// created with mode 0600. An existing file (or one whose lookup fails for a
// reason other than absence) is left alone.
sys::Status generateKeys(const fs::path& projectDir);

// Reads the key file, decodes its first PEM block (whatever its label) and
// parses the bytes as a PKCS #1 RSA private key.
sys::Result<PrivateKey> loadPrivateKey(const fs::path& keyPath);

// The variables that hold a key's PEM text, for CI that keeps the key as a
// secret instead of a file in the checkout.
inline constexpr std::string_view kDevKeyVariable = "TAVIK_DEV_KEY";
inline constexpr std::string_view kProdKeyVariable = "TAVIK_PROD_KEY";

enum class KeyRole { kDev, kProd };

// The key that signs for a role: the text of its variable when that is set
// and not empty (parsed as loadPrivateKey parses a file), else the key file.
sys::Result<PrivateKey> loadSigningKey(const fs::path& projectDir, KeyRole role);

// The public half as DER X.509 SubjectPublicKeyInfo (rsaEncryption, NULL
// parameters): the bytes a plug-in package carries as PUBKEY and the input
// of the plug-in ID; 162 bytes for a 1024-bit key.
sys::Result<std::string> publicKeyDer(const PrivateKey& key);

// The plug-in ID of a key: the first 16 bytes of SHA-256(publicKeyDer) as
// hexadecimal, each digit 0-9a-f mapped to a letter a-p; 32 letters.
sys::Result<std::string> generatePluginId(const PrivateKey& key);

// `<projectDir>/.tavik/keys/private.dev.ppk` and `.../private.prod.ppk`.
fs::path getDevKeyPath(const fs::path& projectDir);
fs::path getProdKeyPath(const fs::path& projectDir);

}  // namespace tavik::generator
