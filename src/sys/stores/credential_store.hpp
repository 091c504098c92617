#pragma once
// Secrets in the operating system's credential store, one entry per key:
// a schema (the kind of entry, shared by every program that reads it) and a
// domain and user name under it.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "sys/error.hpp"

namespace tavik::sys {

struct CredentialKey {
  std::string_view schema;
  std::string_view domain;
  std::string_view username;
};

// Stores the secret under the key with a label the store shows, replacing an
// earlier one. When no store can be reached (none there, no answer within
// `limit`) the error has kind kCredentialStoreUnavailable; any other
// refusal of the store is a plain error.
Status storeCredential(const CredentialKey& key, std::string_view label, std::string_view secret,
                       std::chrono::seconds limit);

// The secret stored under the key; nothing when none is stored or the store
// is locked (it never asks the user to unlock it). Kind
// kCredentialStoreUnavailable when no store answers within `limit`.
Result<std::optional<std::string>> lookUpCredential(const CredentialKey& key, std::chrono::seconds limit);

}  // namespace tavik::sys
