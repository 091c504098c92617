/*
 * Reads and writes a project's dotenv files. parseDotenv turns text into ordered name/value pairs
 * after checkLines has vetted every line. readDotenvFile and readDotenvFiles fold those pairs into
 * maps in which the last definition wins, and .env.local wins over .env. loadEnv copies the needed
 * variables into the process environment, while peekEnv only reads them. The writers pick a file
 * with dotenvFileForSecrets, build the new text with quotedValue and prove it with checkReadsBack;
 * keepDotenvIgnored then makes sure .gitignore names the file, and only after that is the file
 * written atomically with mode 0600.
 */
#include "settings/env.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <set>

#include <fmt/core.h>

#include "project/paths.hpp"
#include "settings/credential_env.hpp"
#include "settings/dotenv_edit.hpp"
#include "settings/git_tracking.hpp"
#include "sys/files/file_status.hpp"
#include "sys/files/files.hpp"
#include "sys/host/environment.hpp"
#include "sys/host/wide.hpp"
#include "sys/try.hpp"

namespace tavik::settings {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Only space and tab count as blanks. A newline never does, so the skips built on this stay on one
// line.
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// A name starts with a letter or underscore and goes on with letters, digits, underscores or dots.
// For example "a.b" and "_1" pass, while "1A", "A-B" and the empty name fail.
bool validName(std::string_view name) {
  if (name.empty()) return false;
  auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!alpha(name[0])) return false;
  for (char c : name) {
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '.') return false;
  }
  return true;
}

// A cursor over the text that counts lines.
struct Cursor {
  std::string_view text;
  size_t pos = 0;
  int line = 1;

  bool atEnd() const { return pos >= text.size(); }
  // peek and take expect !atEnd(), and every caller checks that first.
  char peek() const { return text[pos]; }
  // Only take can consume a newline, so it is the one step that advances line. skipBlanks and
  // skipToLineEnd stop before a newline, so error lines stay right even after a quoted value spans
  // lines.
  char take() {
    char c = text[pos++];
    if (c == '\n') ++line;
    return c;
  }
  void skipBlanks() {
    while (!atEnd() && isBlank(peek())) ++pos;
  }
  void skipToLineEnd() {
    while (!atEnd() && peek() != '\n') ++pos;
  }
};

// Every parse error goes through here, so messages read "line N: what".
tl::unexpected<sys::Error> lineError(int line, const std::string& what) {
  return sys::fail(fmt::format("line {}: {}", line, what));
}

// Checks the whole text before parsing, so a bad byte is reported by line
// and nothing is half-read.
sys::Status checkLines(std::string_view text) {
  int line = 1;
  size_t start = 0;
  // i runs one past the end so that the last line, which has no newline, is measured too.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n') {
      // Lengths are counted without the newline but on the raw input, so a CRLF line's \r counts.
      // With the 65536-byte limit, a line of 65536 bytes passes and one of 65537 fails.
      if (i - start > kMaxDotenvLineBytes) {
        return lineError(line, fmt::format("longer than {} bytes", kMaxDotenvLineBytes));
      }
      start = i + 1;
      ++line;
    } else if (text[i] == '\0') {
      return lineError(line, "contains a NUL byte");
    }
  }
  return {};
}

// After a closing quote only blanks and a comment may follow on the line.
sys::Status endOfQuotedValue(Cursor& c) {
  c.skipBlanks();
  // Leaves the cursor on the newline or at the end, and the main loop of parseDotenv takes it from
  // there. So "x" # note passes, while "x"y fails.
  if (c.atEnd() || c.peek() == '\n') return {};
  if (c.peek() == '#') {
    c.skipToLineEnd();
    return {};
  }
  return lineError(c.line, "unexpected text after the closing quote");
}

sys::Result<std::string> doubleQuoted(Cursor& c) {
  // The error names the line of the opening quote, since an unclosed value runs to the end of the
  // text.
  int startLine = c.line;
  c.take();  // opening quote
  std::string value;
  while (!c.atEnd()) {
    char ch = c.take();
    if (ch == '"') {
      TAVIK_TRY(endOfQuotedValue(c));
      return value;
    }
    // Only these six escapes are translated, the same set quotedValue writes. "a\qb" keeps the
    // backslash and the q, and a backslash as the last byte is kept before the missing quote is
    // reported.
    if (ch == '\\' && !c.atEnd()) {
      char e = c.peek();
      switch (e) {
        case 'n':
          value += '\n';
          c.take();
          continue;
        case 'r':
          value += '\r';
          c.take();
          continue;
        case 't':
          value += '\t';
          c.take();
          continue;
        case '"':
        case '\\':
        case '$':
          value += e;
          c.take();
          continue;
        default:
          break;  // any other backslash stays as written
      }
    }
    // Raw newlines are kept as they are, which is how a double-quoted value spans lines.
    value += ch;
  }
  return lineError(startLine, "double-quoted value has no closing quote");
}

// No escapes at all: everything up to the next single quote, newlines included, is the value. Such
// a value can therefore never contain a single quote.
sys::Result<std::string> singleQuoted(Cursor& c) {
  int startLine = c.line;
  c.take();  // opening quote
  std::string value;
  while (!c.atEnd()) {
    char ch = c.take();
    if (ch == '\'') {
      TAVIK_TRY(endOfQuotedValue(c));
      return value;
    }
    value += ch;
  }
  return lineError(startLine, "single-quoted value has no closing quote");
}

// A # starts a comment only after a blank, and trailing blanks are dropped. So abc # note gives
// "abc" and a#b stays "a#b". FOO=#x gives "#x", because the scan starts at index 1 and the blank
// before the value was already skipped.
std::string bare(Cursor& c) {
  size_t start = c.pos;
  c.skipToLineEnd();
  std::string_view v = c.text.substr(start, c.pos - start);
  for (size_t i = 1; i < v.size(); ++i) {
    if (v[i] == '#' && isBlank(v[i - 1])) {
      v = v.substr(0, i);
      break;
    }
  }
  while (!v.empty() && isBlank(v.back())) v.remove_suffix(1);
  return std::string(v);
}

}  // namespace

sys::Result<Pairs> parseDotenv(std::string_view input) {
  // checkLines runs on the raw input before any rewriting, so its line numbers match the file as
  // the user sees it.
  TAVIK_TRY(checkLines(input));
  // Windows line ends read like Unix ones.
  std::string text;
  text.reserve(input.size());
  for (size_t i = 0; i < input.size(); ++i) {
    // Only a \r followed by \n is dropped; a lone \r stays in the text and so in a bare value.
    if (input[i] == '\r' && i + 1 < input.size() && input[i + 1] == '\n') continue;
    text += input[i];
  }
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);  // BOM

  Pairs pairs;
  Cursor c{text};
  // Each pass handles one line. Blank lines and comment lines are skipped, and a definition
  // consumes its value and leaves the cursor on the line end.
  while (!c.atEnd()) {
    c.skipBlanks();
    if (c.atEnd()) break;
    if (c.peek() == '\n') {
      c.take();
      continue;
    }
    if (c.peek() == '#') {
      c.skipToLineEnd();
      continue;
    }
    int line = c.line;
    std::string_view rest = std::string_view(text).substr(c.pos);
    // export counts only when a blank follows it: "export FOO=1" defines FOO, while "exportFOO=1"
    // defines exportFOO.
    if (rest.size() > 6 && rest.substr(0, 6) == "export" && isBlank(rest[6])) {
      c.pos += 6;
      c.skipBlanks();
    }
    size_t nameStart = c.pos;
    while (!c.atEnd() && c.peek() != '=' && c.peek() != '\n' && !isBlank(c.peek())) ++c.pos;
    std::string name = text.substr(nameStart, c.pos - nameStart);
    c.skipBlanks();
    if (c.atEnd() || c.peek() != '=') {
      return lineError(line, fmt::format("expected NAME=value, found \"{}\"", name));
    }
    if (!validName(name)) return lineError(line, fmt::format("invalid variable name \"{}\"", name));
    c.take();  // '='
    c.skipBlanks();
    std::string value;
    if (!c.atEnd() && c.peek() == '"') {
      TAVIK_TRY_ASSIGN(auto v, doubleQuoted(c));
      value = std::move(v);
    } else if (!c.atEnd() && c.peek() == '\'') {
      TAVIK_TRY_ASSIGN(auto v, singleQuoted(c));
      value = std::move(v);
    } else {
      value = bare(c);
    }
    // Duplicate names are all kept in order; the readers let the last one win.
    pairs.emplace_back(std::move(name), std::move(value));
  }
  return pairs;
}

bool hasAuth(const EnvConfig& env) { return !env.username.empty() && !env.password.empty(); }

namespace {

// The variables of <root>/<name>, the last definition of each name counting;
// none when there is no such file.
sys::Result<std::map<std::string, std::string>> readDotenvFile(const fs::path& root, std::string_view name) {
  std::map<std::string, std::string> vars;
  fs::path file = root / name;
  auto status = sys::fileStatus(file);
  // When fileStatus yields nothing, the file counts as absent and the map is empty rather than an
  // error.
  if (!status) return vars;
  // A FIFO or device would block or never end; only plain files are read.
  const bool regular = status->type == sys::FileType::kRegular;
  if (!regular && status->type != sys::FileType::kDirectory) {
    return sys::fail(fmt::format("read {}: not a regular file", sys::utf8Of(file)));
  }
  // The size is checked before reading, so an oversized file is never loaded whole.
  if (regular && status->size > kMaxDotenvFileBytes) {
    return sys::fail(fmt::format("read {}: larger than {} bytes", sys::utf8Of(file), kMaxDotenvFileBytes));
  }
  TAVIK_TRY_ASSIGN(auto text, sys::readFile(file));
  auto pairs = parseDotenv(text);
  if (!pairs) return sys::wrap("parse " + sys::utf8Of(file), pairs.error());
  // Assigning in file order makes the last definition of a name win.
  for (auto& [k, v] : *pairs) vars[k] = std::move(v);
  return vars;
}

// .env, then .env.local over it.
sys::Result<std::map<std::string, std::string>> readDotenvFiles(const fs::path& root) {
  // Either file may be missing. An unreadable or unparsable one fails the whole read.
  TAVIK_TRY_ASSIGN(auto vars, readDotenvFile(root, project::kEnvFile));
  TAVIK_TRY_ASSIGN(auto local, readDotenvFile(root, project::kEnvLocalFile));
  for (auto& [k, v] : local) vars[k] = std::move(v);
  return vars;
}

// True when `name` stands in `text` as a whole word.
bool namesWord(std::string_view text, std::string_view name) {
  // '$' counts as part of a word, so $FOO does not name FOO and neither does MY_FOO.
  // process.env.FOO and env["FOO"] do name it.
  auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$'; };
  // Searching again from at + 1 finds later occurrences after one that was embedded in a longer
  // word.
  for (size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
    const size_t end = at + name.size();
    if ((at == 0 || !word(text[at - 1])) && (end == text.size() || !word(text[end]))) return true;
  }
  return false;
}

}  // namespace

sys::Result<EnvConfig> loadEnv(const fs::path& root) {
  TAVIK_TRY_ASSIGN(auto vars, readDotenvFiles(root));
  // Only what the tool and the build read reaches the environment, and so
  // every program the tool starts (npm's install scripts included): the
  // tool's own variables, those Vite hands to the pages and those the
  // project's Vite configuration names. Other secrets of .env stay in it.
  auto viteConfig = sys::readFile(root / project::kViteConfigFile, sys::kMaxProjectFileBytes);
  auto needed = [&](const std::string& name) {
    return name.starts_with("TAVIK_") || name.starts_with("VITE_") ||
           (viteConfig && namesWord(*viteConfig, name));
  };
  // The environment wins over the file.
  for (const auto& [k, v] : vars) {
    if (needed(k)) sys::setEnvironmentDefault(k, v);
  }
  EnvConfig env;
  // The values are read back from the environment rather than from vars, so a value set before the
  // tool started wins over both files.
  if (auto u = sys::environmentValue(kUsernameVariable)) env.username = *u;
  if (auto p = sys::environmentValue(kPasswordVariable)) env.password = *p;
  return env;
}

sys::Result<EnvConfig> peekEnv(const fs::path& root) {
  TAVIK_TRY_ASSIGN(auto vars, readDotenvFiles(root));
  // Keeps loadEnv's order (environment, then .env.local, then .env) without setting anything. Both
  // variables carry the TAVIK_ prefix that loadEnv's filter admits.
  auto value = [&](std::string_view variable) -> std::string {
    if (auto v = sys::environmentValue(variable)) return *v;
    auto found = vars.find(std::string(variable));
    // A missing variable gives an empty string, which hasAuth treats as absent.
    return found != vars.end() ? found->second : std::string();
  };
  return EnvConfig{value(kUsernameVariable), value(kPasswordVariable)};
}

namespace {

// A value in double quotes, escaped so that parseDotenv reads it back as is.
std::string quotedValue(std::string_view value) {
  // Escapes exactly the characters doubleQuoted translates back. For example, a"b$ is written as
  // "a\"b\$".
  std::string out = "\"";
  for (char c : value) {
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '"':
      case '\\':
      case '$':
        out += '\\';
        out += c;
        break;
      default:
        out += c;
    }
  }
  return out + "\"";
}

// True when a line of .gitignore names the project's file `name` (.env or
// .env.local) itself.
bool ignoresDotenv(std::string_view gitignore, std::string_view name) {
  size_t start = 0;
  // The loop runs while start <= size so that a last line without a newline is checked; after it,
  // start passes the end and the loop stops.
  while (start <= gitignore.size()) {
    size_t end = gitignore.find('\n', start);
    if (end == std::string_view::npos) end = gitignore.size();
    std::string_view line = gitignore.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || isBlank(line.back()))) line.remove_suffix(1);
    // The accepted lines are the name, /name, .env* and /.env*, plus *.local and .env.* for
    // .env.local. Any other line, even one git would match, leads to the name being appended.
    if (line == name || (line.size() == name.size() + 1 && line[0] == '/' && line.substr(1) == name) ||
        line == ".env*" || line == "/.env*")
      return true;
    if (name == project::kEnvLocalFile && (line == "*.local" || line == ".env.*")) return true;
    start = end + 1;
  }
  return false;
}

sys::Status keepDotenvIgnored(const fs::path& root, std::string_view name) {
  // A missing .gitignore is created holding just the name. An existing one first gets a final
  // newline if it lacks one.
  const fs::path file = root / project::kGitignoreFile;
  std::string text;
  if (sys::exists(file)) {
    TAVIK_TRY_ASSIGN(auto read, sys::readFile(file, sys::kMaxProjectFileBytes));
    text = std::move(read);
  }
  if (ignoresDotenv(text, name)) return {};
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += std::string(name) + "\n";
  return sys::writeFileAtomic(file, text, 0644);
}

// The new file text must give every variable back exactly as given: a value
// the reader would refuse (a line longer than it reads, a NUL byte) or a file
// larger than it reads is refused before anything is written. The messages
// name the variable, never its value.
sys::Status checkReadsBack(const std::string& text, const DotenvVariables& variables, std::string_view name) {
  // The text about to be written is checked with the same limits and parser loadEnv uses, so the
  // file always stays loadable.
  if (text.size() > kMaxDotenvFileBytes) {
    return sys::fail(fmt::format("{} が {} バイトを超えるため書き込めません", name, kMaxDotenvFileBytes));
  }
  auto pairs = parseDotenv(text);
  if (!pairs) return sys::wrap(fmt::format("{} に書き込めない値です", name), pairs.error());
  std::map<std::string, std::string> read;
  // The last definition wins here as well, just as in readDotenvFile.
  for (auto& [k, v] : *pairs) read[k] = std::move(v);
  // Only the given variables are compared here; replaceInDotenv checks all the others itself.
  for (const auto& [variable, value] : variables) {
    auto found = read.find(variable);
    if (found == read.end() || found->second != value) {
      return sys::fail(
          fmt::format("{} の値を {} に書き込めません（読み戻すと別の値になります）", variable, name));
    }
  }
  return {};
}

}  // namespace

sys::Result<std::string_view> dotenvFileForSecrets(const fs::path& root) {
  // .env is preferred; .env.local is used only when git tracks .env. isTrackedByGit counts a case
  // it cannot decide as tracked.
  if (!isTrackedByGit(root, project::kEnvFile)) return project::kEnvFile;
  if (!isTrackedByGit(root, project::kEnvLocalFile)) return project::kEnvLocalFile;
  return sys::fail(
      sys::withHint(sys::makeError(fmt::format("{} と {} は Git の管理対象のため、パスワードを書き込めません",
                                               project::kEnvFile, project::kEnvLocalFile)),
                    fmt::format("git rm --cached {} で管理対象から外すか、環境変数で指定してください",
                                project::kEnvLocalFile)));
}

sys::Result<std::string_view> addToDotenv(const fs::path& root, const DotenvVariables& variables) {
  TAVIK_TRY_ASSIGN(const std::string_view name, dotenvFileForSecrets(root));
  // The conflict check reads only the chosen file, not .env.local over .env, so it is judged
  // against the file being written.
  TAVIK_TRY_ASSIGN(auto defined, readDotenvFile(root, name));
  std::string added;
  for (const auto& [variable, value] : variables) {
    auto found = defined.find(variable);
    if (found != defined.end()) {
      // An identical definition is skipped, so running twice with the same values adds nothing.
      if (found->second == value) continue;
      return sys::fail(fmt::format("{} に別の値の {} があります", name, variable));
    }
    added += variable + "=" + quotedValue(value) + "\n";
  }
  if (added.empty()) {
    // Even with nothing to add, the file already holds these values, so it is still kept ignored.
    TAVIK_TRY(keepDotenvIgnored(root, name));
    return name;
  }
  const fs::path file = root / name;
  std::string text;
  if (sys::exists(file)) {
    // The file is read again under the size limit. A final newline is ensured so that the new
    // lines start on their own line.
    TAVIK_TRY_ASSIGN(auto read, sys::readFile(file, kMaxDotenvFileBytes));
    text = std::move(read);
    if (!text.empty() && text.back() != '\n') text += '\n';
  }
  text += added;
  TAVIK_TRY(checkReadsBack(text, variables, name));
  // Ignored first: a password never stands in a file git would offer.
  TAVIK_TRY(keepDotenvIgnored(root, name));
  // It holds a password now: private, whatever it was before.
  TAVIK_TRY(sys::writeFileAtomic(file, text, 0600));
  return name;
}

std::optional<std::string> dotenvValue(const fs::path& root, std::string_view name) {
  // Any read or parse error folds into nothing, just like a missing name.
  auto vars = readDotenvFiles(root);
  if (!vars) return std::nullopt;
  auto found = vars->find(std::string(name));
  if (found == vars->end()) return std::nullopt;
  return found->second;
}

std::vector<std::string> dotenvConflicts(const fs::path& root, const DotenvVariables& variables) {
  std::vector<std::string> out;
  auto file = dotenvFileForSecrets(root);
  // A failure to choose or read the file gives no conflicts here. The same steps fail again as
  // errors inside addToDotenv or replaceInDotenv.
  if (!file) return out;
  auto vars = readDotenvFile(root, *file);
  if (!vars) return out;
  for (const auto& [name, value] : variables) {
    auto found = vars->find(name);
    if (found != vars->end() && found->second != value) out.push_back(name);
  }
  return out;
}

namespace {

// The name a dotenv line defines ("NAME=..." or "export NAME=..."), empty
// for any other line.
std::string_view definedName(std::string_view line) {
  // Looser than parseDotenv: it needs only a run of letters, digits, '_', '.' or '-' followed by
  // optional blanks and '=', and it ignores the value. "  export FOO = x" gives FOO, while "#
  // FOO=x" gives nothing. The result is a view into the line.
  auto skipBlanks = [&] {
    while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
  };
  skipBlanks();
  if (line.starts_with("export") && line.size() > 6 && isBlank(line[6])) {
    line.remove_prefix(6);
    skipBlanks();
  }
  size_t end = 0;
  while (end < line.size() && (std::isalnum(static_cast<unsigned char>(line[end])) != 0 || line[end] == '_' ||
                               line[end] == '.' || line[end] == '-'))
    ++end;
  std::string_view name = line.substr(0, end);
  line.remove_prefix(end);
  skipBlanks();
  return !name.empty() && line.starts_with('=') ? name : std::string_view();
}

}  // namespace

sys::Result<std::string_view> replaceInDotenv(const fs::path& root, const DotenvVariables& variables) {
  TAVIK_TRY_ASSIGN(const std::string_view fileName, dotenvFileForSecrets(root));
  TAVIK_TRY_ASSIGN(auto before, readDotenvFile(root, fileName));
  DotenvVariables replaced;
  DotenvVariables added;
  // A variable that already holds the same value is neither replaced nor added.
  for (const auto& variable : variables) {
    auto found = before.find(variable.first);
    if (found == before.end()) {
      added.push_back(variable);
    } else if (found->second != variable.second) {
      replaced.push_back(variable);
    }
  }
  // With no value to change, this is a plain append of the new names.
  if (replaced.empty()) return addToDotenv(root, added);
  const fs::path file = root / fileName;
  TAVIK_TRY_ASSIGN(const std::string old, sys::readFile(file, kMaxDotenvFileBytes));
  std::string text;
  std::set<std::string> written;
  size_t start = 0;
  // Each line keeps its own newline, because end is one past it. Untouched lines, CRLF endings
  // included, are therefore copied byte for byte.
  while (start < old.size()) {
    size_t end = old.find('\n', start);
    end = end == std::string::npos ? old.size() : end + 1;
    const std::string_view line(old.data() + start, end - start);
    start = end;
    const std::string_view name = definedName(line);
    auto it = std::find_if(replaced.begin(), replaced.end(), [&](const auto& v) { return v.first == name; });
    if (name.empty() || it == replaced.end()) {
      text += line;
      continue;
    }
    // The first definition takes the new value; later ones go.
    if (written.insert(it->first).second) text += it->first + "=" + quotedValue(it->second) + "\n";
  }
  // The old last line may have lacked a newline, and the added names must start on lines of their
  // own.
  if (!text.empty() && text.back() != '\n') text += '\n';
  for (const auto& [name, value] : added) text += name + "=" + quotedValue(value) + "\n";
  // checkReadsBack proves the new values; the loop below proves every other variable.
  TAVIK_TRY(checkReadsBack(text, variables, fileName));
  // Every other variable reads back as it was.
  auto after = parseDotenv(text);
  if (!after) return sys::wrap(fmt::format("{} に書き込めない値です", fileName), after.error());
  std::map<std::string, std::string> read;
  for (auto& [k, v] : *after) read[k] = std::move(v);
  // A line-based rewrite cannot see quoted values that span lines. If it cut into one, some other
  // variable reads back differently, and nothing is written.
  for (const auto& [k, v] : before) {
    const bool ours =
        std::any_of(variables.begin(), variables.end(), [&](const auto& x) { return x.first == k; });
    if (ours) continue;
    auto found = read.find(k);
    if (found == read.end() || found->second != v) {
      return sys::fail(fmt::format("{} の {} を置き換えられません（複数行にわたる定義は手で直してください）",
                                   fileName, replaced.front().first));
    }
  }
  // Same order as addToDotenv: the file is made ignored first, then written with mode 0600.
  TAVIK_TRY(keepDotenvIgnored(root, fileName));
  TAVIK_TRY(sys::writeFileAtomic(file, text, 0600));
  return fileName;
}

}  // namespace tavik::settings
