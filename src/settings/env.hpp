#pragma once
// Credentials from a project's .env file or the environment variables
// TAVIK_USERNAME and TAVIK_PASSWORD. The tool writes .env only to keep a
// password that no credential store can take (addToDotenv).

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sys/error.hpp"

namespace tavik::settings {

namespace fs = std::filesystem;

struct EnvConfig {
  std::string username;  // TAVIK_USERNAME
  std::string password;  // TAVIK_PASSWORD
};

// True when both the user name and the password are non-empty.
bool hasAuth(const EnvConfig& env);

// Loads <root>/.env and then <root>/.env.local (whose values win) into the
// process environment when the files are there, only the variables the tool
// or the build reads (TAVIK_*, VITE_* and the names .tavik/vite.config.ts
// holds)
// (a variable already set in the environment keeps its value), then returns
// TAVIK_USERNAME and TAVIK_PASSWORD. A .env that cannot be read or parsed is
// an error naming the line, and then nothing is set.
sys::Result<EnvConfig> loadEnv(const fs::path& root);

// What loadEnv would return, without changing the process environment: safe
// while other threads read the environment or start programs.
sys::Result<EnvConfig> peekEnv(const fs::path& root);

// Variables with their values, in the order they are written.
using DotenvVariables = std::vector<std::pair<std::string, std::string>>;

// The file passwords are written into: .env, or .env.local when git tracks
// .env (a common layout commits .env and keeps secrets in .env.local). An
// error when git tracks both.
sys::Result<std::string_view> dotenvFileForSecrets(const fs::path& root);

// Adds the variables to the file dotenvFileForSecrets chooses and returns its
// name. A name the file already defines with the
// same value is left as it is; one it defines with another value is an error
// naming the variable, and then nothing is written. The others are appended
// as NAME="value" lines (double-quoted, with the escapes parseDotenv reads).
// The file is written with mode 0600 (an existing one loses any wider bit). The
// project's .gitignore gets a line naming the file when it has none (and is
// created when missing), so the file stays out of version control.
sys::Result<std::string_view> addToDotenv(const fs::path& root, const DotenvVariables& variables);

// The longest line and the largest file loadEnv accepts.
inline constexpr size_t kMaxDotenvLineBytes = size_t{64} * 1024;
inline constexpr size_t kMaxDotenvFileBytes = size_t{4} * 1024 * 1024;

// Parses dotenv text: `NAME=value` per line, an optional leading `export`,
// values bare, in single quotes (taken literally) or in double quotes (with
// the escapes \n \r \t \" \\ \$), quoted values possibly spanning lines, `#`
// comments (in a bare value only after a blank), blank lines. Gives the
// pairs in file order; errors read "line N: ...".
sys::Result<std::vector<std::pair<std::string, std::string>>> parseDotenv(std::string_view text);

}  // namespace tavik::settings
