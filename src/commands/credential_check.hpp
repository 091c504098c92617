#pragma once
// Credentials the platform refuses: a password typed at a question is tried
// before it is kept, and a refusal met later names where the refused
// password came from and how to change it.

#include <chrono>
#include <string>

#include "sys/error.hpp"

namespace tavik::commands {

// How long the trial of a typed password may take.
inline constexpr std::chrono::seconds kCredentialCheckLimit{5};
// How many times a password the platform refuses is asked for.
inline constexpr int kPasswordAttempts = 3;

// Asks for the password of `username` on the environment at `domain` and
// tries it there; a refused one is asked for again, at most
// kPasswordAttempts times in all, then the refusal is the error. When the
// platform cannot be reached the password is taken untried, with a warning;
// without a domain it is taken untried.
sys::Result<std::string> askCheckedPassword(const std::string& domain, const std::string& username);

// Where a refused password came from (".env の TAVIK_PASSWORD", ...) and
// what to do about it.
struct CredentialOrigin {
  std::string where;
  std::string fix;
};

// A refusal of the credentials (nimbase::Failure::kUnauthorized) gets a hint naming their
// origin; any other error is returned as it is.
sys::Error explainRefusal(sys::Error error, const CredentialOrigin& origin);

}  // namespace tavik::commands
