#pragma once
// Platform passwords in the operating system's credential store (the Secret
// Service over the D-Bus session bus). One entry per (domain, user name),
// under one schema shared by every project, so a password remembered in one
// project is found by another with the same domain and user.

#include <optional>
#include <string>
#include <string_view>

#include "sys/error.hpp"

namespace tavik::settings {

// Stores the password under the pair, replacing an earlier one. When no
// credential store can be reached (no session bus, no Secret Service, no
// answer in time) the error has kind kCredentialStoreUnavailable; any other
// refusal of the store is a plain error.
sys::Status rememberCredentials(std::string_view domain, std::string_view username,
                                std::string_view password);

// The remembered password of the pair; nothing when none is stored, the
// keyring is locked, or the store cannot be reached. Never asks the user to
// unlock anything and never waits longer than a few seconds.
std::optional<std::string> lookUpCredentialsOrNothing(std::string_view domain, std::string_view username);

// lookUpCredentialsOrNothing that tells an unreachable store (kind
// kCredentialStoreUnavailable) apart from "nothing stored", so a caller with
// several lookups can stop after the first unreachable one.
sys::Result<std::optional<std::string>> lookUpCredentials(std::string_view domain, std::string_view username);

}  // namespace tavik::settings
