#pragma once
// The places a certificate authority is trusted in: on Linux the NSS
// databases of Chromium (~/.pki/nssdb) and of each Firefox profile, through
// the certutil program of libnss3-tools, and the system store
// (/usr/local/share/ca-certificates with update-ca-certificates); on macOS the
// login keychain (security); on Windows the user's Root store (certutil).

#include <filesystem>
#include <string>
#include <vector>

#include "sys/error.hpp"

namespace tavik::sys {

enum class StoreKind { kNss, kSystem, kKeychain, kWindowsUser };

struct TrustStore {
  StoreKind kind;
  std::string label;           // how the user knows it: "Chromium (~/.pki/nssdb)"
  std::filesystem::path path;  // the database folder, keychain or installed file
};

// The stores the user's browsers read, with the certificate authority's
// nickname: on Linux ~/.pki/nssdb (whether or not it exists yet) and every
// Firefox profile under ~/.mozilla/firefox that has a certificate database.
std::vector<TrustStore> userTrustStores();

// The system-wide store, written only by the administrator; an error where
// the tool knows none.
Result<TrustStore> systemTrustStore();

// Fails, naming what to install, when the program that writes the stores is
// missing.
Status checkStoreTools(const std::vector<TrustStore>& stores);

// Adds the certificate (a PEM file) under the nickname as a trusted issuer
// of server certificates; creates ~/.pki/nssdb (an empty password) when it
// is missing.
Status addToStore(const TrustStore& store, const std::filesystem::path& certFile,
                  const std::string& nickname);

// Removes what addToStore added; nothing to remove is no error.
Status removeFromStore(const TrustStore& store, const std::filesystem::path& certFile,
                       const std::string& nickname);

// True when the store holds a certificate under the nickname.
bool storeHolds(const TrustStore& store, const std::string& nickname);

}  // namespace tavik::sys
