#pragma once
// The environment variables that carry platform credentials, in one place:
// the development environment's pair (also read from .env), and the pairs of
// production environments for machines without a credential store (CI):
// TAVIK_PROD_<NAME>_USERNAME / _PASSWORD for one environment, else
// TAVIK_PROD_USERNAME / TAVIK_PROD_PASSWORD for all. The tool reads them and
// never writes their values anywhere; programs it starts see none of them
// (sys::isCredentialVariable).

#include <string>
#include <string_view>
#include "settings/config.hpp"
#include "settings/env.hpp"

namespace tavik::settings {

inline constexpr std::string_view kUsernameVariable = "TAVIK_USERNAME";
inline constexpr std::string_view kPasswordVariable = "TAVIK_PASSWORD";
inline constexpr std::string_view kProdUsernameVariable = "TAVIK_PROD_USERNAME";
inline constexpr std::string_view kProdPasswordVariable = "TAVIK_PROD_PASSWORD";

// An environment's name as part of a variable name: ASCII letters upper-cased,
// every other character but A-Z and 0-9 (a UTF-8 character counts as one)
// replaced by "_".
std::string variableNamePart(std::string_view environmentName);
// TAVIK_PROD_<NAME>_USERNAME and TAVIK_PROD_<NAME>_PASSWORD.
std::string prodUsernameVariable(std::string_view environmentName);
std::string prodPasswordVariable(std::string_view environmentName);

// Fills an empty user name and an empty password of a production environment
// from its own variables, else from the shared ones; what the settings or the
// credential store gave stays. A password so taken is marked as coming from
// the environment, so Save never hands it on.
void completeProdCredentials(ProdEnvConfig& environment);

// The .env variables that give a password back to the commands that need it,
// with their values: the development pair is read as a whole, so its user
// name goes along (TAVIK_USERNAME, TAVIK_PASSWORD); a production
// environment's password stands alone (TAVIK_PROD_<NAME>_PASSWORD), its user
// name staying in the settings.
DotenvVariables devPasswordVariables(const AuthConfig& auth);
DotenvVariables prodPasswordVariables(std::string_view environmentName, const AuthConfig& auth);

// The variables that would supply what the environment lacks, for a message:
// "TAVIK_PROD_X_USERNAME (または TAVIK_PROD_USERNAME), TAVIK_PROD_X_PASSWORD
// (または TAVIK_PROD_PASSWORD)", leaving out what is there.
std::string missingCredentialVariables(const ProdEnvConfig& environment);

}  // namespace tavik::settings
