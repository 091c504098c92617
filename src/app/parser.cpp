/*
 * Turns a command line into a selected command and its flags in two passes. selectCommand walks
 * the command table using the first word that is not a flag, skipping flag values as consumesNext
 * judges them. parseFlags then reads the remaining words against the set from flagSetFor. Each
 * value is written through the FlagSpec's accessor into a fresh Flags value, and its long name is
 * recorded in given. An unknown root command gets suggestions ranked by editDistance, and messages
 * quote values with quoteText.
 */
#include "app/parser.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "sys/try.hpp"

namespace tavik::app {
namespace {

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

const FlagSpec* byName(const std::vector<FlagSpec>& set, const std::string& name) {
  for (const auto& f : set) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

const FlagSpec* byShorthand(const std::vector<FlagSpec>& set, char c) {
  for (const auto& f : set) {
    // A shorthand of 0 marks a flag with no short form, so it is never matched.
    if (f.shorthand != 0 && f.shorthand == c) return &f;
  }
  return nullptr;
}

bool parseBool(const std::string& v, bool& out) {
  // Only these spellings parse; any other text, such as yes, fails.
  static const char* const kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
  static const char* const kFalse[] = {"0", "f", "F", "FALSE", "false", "False"};
  for (const char* t : kTrue) {
    if (v == t) return out = true, true;
  }
  for (const char* f : kFalse) {
    if (v == f) return out = false, true;
  }
  return false;
}

sys::Status setFlag(const FlagSpec& flag, const std::string& value, Flags& out) {
  // The name is recorded before the value is checked, so a rejected bool still counts as given.
  out.given.insert(flag.name);
  if (flag.type == FlagType::kString) {
    // A flag without an accessor is accepted and recorded, but its value is stored nowhere.
    if (flag.stringField) flag.stringField(out) = value;
    return {};
  }
  bool b = false;
  if (!parseBool(value, b)) {
    std::string shown =
        flag.shorthand != 0 ? fmt::format("-{}, --{}", flag.shorthand, flag.name) : "--" + flag.name;
    return sys::fail(
        fmt::format("invalid argument {} for {} flag: strconv.ParseBool: parsing {}: invalid syntax",
                    quoteText(value), quoteText(shown), quoteText(value)));
  }
  if (flag.boolField) flag.boolField(out) = b;
  return {};
}

// Whether a flag word at this level takes the following word as its value.
bool consumesNext(const std::vector<FlagSpec>& set, const std::string& word) {
  // Forms like --name=value and -n=value carry their value in the same word.
  if (word.find('=') != std::string::npos) return false;
  if (word.rfind("--", 0) == 0) {
    const FlagSpec* f = byName(set, word.substr(2));
    // An unknown long flag is assumed to take a value, so in --foo bar build the word bar is
    // skipped and build becomes the command.
    return f == nullptr || f->type == FlagType::kString;
  }
  // Only a lone shorthand such as -n is examined; grouped forms never consume the next word.
  if (word.size() == 2 && word[0] == '-') {
    const FlagSpec* f = byShorthand(set, word[1]);
    return f == nullptr || f->type == FlagType::kString;
  }
  return false;
}

}  // namespace

std::string quoteText(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    // Only quotes and backslashes are escaped: a"b becomes "a\"b".
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

size_t editDistance(const std::string& a0, const std::string& b0) {
  std::string a = lower(a0), b = lower(b0);
  // Keeps two rolling rows of the dynamic-programming table, so memory grows with the length of b
  // alone.
  std::vector<size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
    }
    std::swap(prev, cur);
  }
  // After the last swap prev holds the final row. For bulid and build the distance is 2, from two
  // substitutions.
  return prev[b.size()];
}

std::vector<std::string> suggestionsFor(const CommandSpec& parent, const std::string& typed) {
  std::vector<std::string> out;
  for (const auto& child : parent.children) {
    // Children not marked suggested are never offered, even on an exact match.
    if (!child.suggested) continue;
    std::string name = child.name();
    // Either test is enough: bld is within 2 of build, two insertions, and bu is a prefix of it.
    bool close = editDistance(typed, name) <= 2;
    bool prefix = lower(name).rfind(lower(typed), 0) == 0;
    if (close || prefix) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<FlagSpec> flagSetFor(const CommandChain& chain) {
  const CommandSpec& cmd = *chain.back();
  // Order is the command's own flags, then persistent ones, then help. byName returns the first
  // match, so an own flag shadows a persistent flag of the same name.
  std::vector<FlagSpec> set = cmd.flags;
  for (const auto& p : persistentFlags()) set.push_back(p);
  // Built for each chain, so the help line names the selected command.
  set.push_back(FlagSpec{
      "help", 'h', FlagType::kBool, "false", "help for " + cmd.name(), {}, {}, [](Flags& f) -> bool& {
        return f.help;
      }});
  return set;
}

sys::Result<Selection> selectCommand(const Args& args) {
  // Starts at the root with every argument; each round moves one command word from rest into
  // chain.
  Selection sel{{&rootCommand()}, args};
  for (;;) {
    const CommandSpec& cur = *sel.chain.back();
    std::vector<FlagSpec> set = flagSetFor(sel.chain);
    // The first word that is not a flag (nor a flag's value).
    size_t idx = sel.rest.size();
    for (size_t i = 0; i < sel.rest.size(); ++i) {
      const std::string& w = sel.rest[i];
      // No word after -- can name a command.
      if (w == "--") break;
      if (!w.empty() && w[0] == '-' && w.size() > 1) {
        if (consumesNext(set, w)) ++i;
        continue;
      }
      idx = i;
      break;
    }
    if (idx == sel.rest.size()) break;
    const std::string& word = sel.rest[idx];
    const CommandSpec* next = nullptr;
    for (const auto& child : cur.children) {
      if (child.name() == word) next = &child;
    }
    if (next == nullptr) {
      // Below the root, an unknown word ends the walk and stays in rest as a positional argument,
      // which execute later checks against maxArgs.
      if (sel.chain.size() == 1) {
        std::string msg = fmt::format("unknown command {} for {}", quoteText(word), quoteText("tavik"));
        auto similar = suggestionsFor(cur, word);
        if (!similar.empty()) {
          msg += "\n\nDid you mean this?\n";
          for (const auto& s : similar) msg += "\t" + s + "\n";
        }
        return sys::fail(msg);
      }
      break;
    }
    sel.chain.push_back(next);
    // Only the command word is removed, so flags placed before it stay in rest alongside the ones
    // after it.
    sel.rest.erase(sel.rest.begin() + static_cast<long>(idx));
  }
  return sel;
}

sys::Result<ParsedFlags> parseFlags(const CommandChain& chain, const Args& rest) {
  std::vector<FlagSpec> set = flagSetFor(chain);
  ParsedFlags parsed;
  Args& positional = parsed.positional;
  for (size_t i = 0; i < rest.size(); ++i) {
    const std::string& a = rest[i];
    if (a == "--") {
      // Every word after -- is positional, even one starting with a dash.
      positional.insert(positional.end(), rest.begin() + static_cast<long>(i) + 1, rest.end());
      break;
    }
    // A lone - and any word not starting with a dash are positional, so flags and positionals may
    // be mixed.
    if (a.size() < 2 || a[0] != '-') {
      positional.push_back(a);
      continue;
    }
    if (a[1] == '-') {
      std::string body = a.substr(2);
      // Rejects ---x and --=x; a bare -- was handled above.
      if (body.empty() || body[0] == '-' || body[0] == '=') {
        return sys::fail("bad flag syntax: " + a);
      }
      auto eq = body.find('=');
      std::string name = body.substr(0, eq);
      const FlagSpec* flag = byName(set, name);
      if (flag == nullptr) return sys::fail("unknown flag: --" + name);
      std::string value;
      if (eq != std::string::npos) {
        value = body.substr(eq + 1);
      } else if (flag->type == FlagType::kBool) {
        value = "true";
      } else if (i + 1 < rest.size()) {
        value = rest[++i];
      } else {
        return sys::fail("flag needs an argument: --" + name);
      }
      TAVIK_TRY(setFlag(*flag, value, parsed.flags));
      continue;
    }
    // One or more shorthands: -abc, -nvalue, -n value, -n=value.
    std::string shorts = a.substr(1);
    // Each round consumes one shorthand. A bool passes the rest of the group on, so -ab sets a,
    // then b. A string flag takes the rest of the word as its value, so -nfoo gives n the value
    // foo.
    while (!shorts.empty()) {
      char c = shorts[0];
      const FlagSpec* flag = byShorthand(set, c);
      if (flag == nullptr) {
        return sys::fail(fmt::format("unknown shorthand flag: '{}' in -{}", c, shorts));
      }
      std::string value;
      std::string remaining;
      // Checked before the type, so -b=false works for a bool. A bare n= is too short and falls to
      // the cases below.
      if (shorts.size() > 2 && shorts[1] == '=') {
        value = shorts.substr(2);
      } else if (flag->type == FlagType::kBool) {
        value = "true";
        remaining = shorts.substr(1);
      } else if (shorts.size() > 1) {
        value = shorts.substr(1);
      } else if (i + 1 < rest.size()) {
        value = rest[++i];
      } else {
        return sys::fail(fmt::format("flag needs an argument: '{}' in -{}", c, shorts));
      }
      TAVIK_TRY(setFlag(*flag, value, parsed.flags));
      shorts = remaining;
    }
  }
  return parsed;
}

}  // namespace tavik::app
