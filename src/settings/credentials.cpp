#include "settings/credentials.hpp"

#include <chrono>

#include <fmt/core.h>

#include "sys/stores/credential_store.hpp"

namespace tavik::settings {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kSchema = "tavik.nimbase.Password";

// A lookup runs while a command starts; a store may have to wait for the
// desktop's unlock prompt, so it gets longer.
constexpr auto kLookUpLimit = 5s;
constexpr auto kRememberLimit = 30s;

}  // namespace

sys::Status rememberCredentials(std::string_view domain, std::string_view username,
                                std::string_view password) {
  return sys::storeCredential({kSchema, domain, username}, fmt::format("tavik: {}@{}", username, domain),
                              password, kRememberLimit);
}

sys::Result<std::optional<std::string>> lookUpCredentials(std::string_view domain,
                                                          std::string_view username) {
  return sys::lookUpCredential({kSchema, domain, username}, kLookUpLimit);
}

std::optional<std::string> lookUpCredentialsOrNothing(std::string_view domain, std::string_view username) {
  auto r = lookUpCredentials(domain, username);
  if (!r) return std::nullopt;
  return *r;
}

}  // namespace tavik::settings
