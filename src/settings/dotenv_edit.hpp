#pragma once
// Reading single values of a project's .env and replacing the ones the tool
// keeps there (a password typed anew), beside addToDotenv (env.hpp); written
// in env.cpp with the reader and writer they share.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/env.hpp"
#include "sys/error.hpp"

namespace tavik::settings {

// The value the project's dotenv files give the variable (.env.local over
// .env, each by its last definition),
// whatever the environment says; nothing when the file lacks the name or
// cannot be read.
std::optional<std::string> dotenvValue(const fs::path& root, std::string_view name);

// The names of `variables` that the file secrets go into (.env, or
// .env.local when git tracks .env: dotenvFileForSecrets) defines with
// another value.
std::vector<std::string> dotenvConflicts(const fs::path& root, const DotenvVariables& variables);

// addToDotenv, except that a name the file defines with another value gets
// the new value: every line defining it is replaced by one NAME="value"
// line. The new text must give back the new values and every other variable
// unchanged (a definition spanning lines is refused), else nothing is written.
// Returns the name of the file written.
sys::Result<std::string_view> replaceInDotenv(const fs::path& root, const DotenvVariables& variables);

}  // namespace tavik::settings
