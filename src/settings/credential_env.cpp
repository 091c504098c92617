/*
 * Builds the names of the credential environment variables from an environment's label and reads
 * them. For a production environment its own TAVIK_PROD_<NAME>_ variable wins, and the shared
 * TAVIK_PROD_ one is read only when the own one is empty. completeProdCredentials fills only empty
 * fields, so whatever the settings or the credential store put there before it runs stays.
 * missingCredentialVariables lists what is still empty afterwards. The DotenvVariables builders
 * only pair names with values already held in memory and read no variable.
 */
#include "settings/credential_env.hpp"

#include <cstdlib>

#include "formats/char_filter.hpp"
#include "sys/host/environment.hpp"

namespace tavik::settings {
namespace {

constexpr std::string_view kProdPrefix = "TAVIK_PROD_";
constexpr std::string_view kUsernameSuffix = "_USERNAME";
constexpr std::string_view kPasswordSuffix = "_PASSWORD";

// Only upper-case letters and digits are kept, because variableNamePart upper-cases ASCII letters
// before it filters.
bool isNameCharacter(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::string variable(std::string_view name) { return sys::environmentText(name); }

// The environment's own variable, else the shared one.
std::string firstSet(const std::string& own, std::string_view shared) {
  // An own variable that is set but empty counts as unset, so the shared variable is read instead.
  std::string value = variable(own);
  return value.empty() ? variable(shared) : value;
}

}  // namespace

// For example, "staging-1" becomes "STAGING_1" and "eu west" becomes "EU_WEST". Labels that differ
// only in case or punctuation, such as "a-b" and "A_B", give the same variable.
std::string variableNamePart(std::string_view environmentName) {
  std::string upper(environmentName);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return formats::replaceOtherCharacters(upper, isNameCharacter, '_');
}

std::string prodUsernameVariable(std::string_view environmentName) {
  return std::string(kProdPrefix) + variableNamePart(environmentName) + std::string(kUsernameSuffix);
}

std::string prodPasswordVariable(std::string_view environmentName) {
  return std::string(kProdPrefix) + variableNamePart(environmentName) + std::string(kPasswordSuffix);
}

void completeProdCredentials(ProdEnvConfig& environment) {
  AuthConfig& auth = environment.auth;
  if (auth.username.empty())
    auth.username = firstSet(prodUsernameVariable(environment.name), kProdUsernameVariable);
  if (auth.password.empty()) {
    auth.password = firstSet(prodPasswordVariable(environment.name), kProdPasswordVariable);
    // The flag is only changed when the password was empty. It ends false when neither variable
    // gave a value.
    auth.passwordFromEnvironment = !auth.password.empty();
  }
}

DotenvVariables devPasswordVariables(const AuthConfig& auth) {
  return {{std::string(kUsernameVariable), auth.username}, {std::string(kPasswordVariable), auth.password}};
}

DotenvVariables prodPasswordVariables(std::string_view environmentName, const AuthConfig& auth) {
  // Only the password is listed, because a production environment's user name stays in the
  // settings file.
  return {{prodPasswordVariable(environmentName), auth.password}};
}

std::string missingCredentialVariables(const ProdEnvConfig& environment) {
  std::string out;
  auto add = [&](const std::string& own, std::string_view shared) {
    if (!out.empty()) out += ", ";
    out += own + " (または " + std::string(shared) + ")";
  };
  if (environment.auth.username.empty()) add(prodUsernameVariable(environment.name), kProdUsernameVariable);
  if (environment.auth.password.empty()) add(prodPasswordVariable(environment.name), kProdPasswordVariable);
  return out;
}

}  // namespace tavik::settings
