// The file format of .tavik/config.json: the writer keeps the field order and
// leaves out empty optional members and every password; the reader is lenient
// about names and unknown members but strict about JSON types.

#include <cstdint>
#include <limits>
#include <string>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "formats/json_reader.hpp"
#include "formats/json_writer.hpp"
#include "project/paths.hpp"
#include "settings/config.hpp"
#include "sys/try.hpp"

namespace tavik::settings {
namespace {

using Json = nlohmann::ordered_json;
using sys::Status;

// ---- writing ----

Json encodeAuth(const std::string& domain, const AuthConfig& auth, const KeptPasswords& kept) {
  // Always an object, even when it stays empty: encodeDevEnv and encodeProdEnv write "auth"
  // unconditionally, so an environment with no user name gets "auth": {}.
  Json o = Json::object();
  if (!auth.username.empty()) o["username"] = auth.username;
  // The password stays in memory and in the credential store; only one that
  // an earlier release already wrote here is kept until the store takes it.
  if (!auth.password.empty() && kept.count({domain, auth.username, auth.password}) != 0) {
    // Only an exact triple matches. With kept = {("d","u","p")}, password "p" of user "u" on
    // domain "d" is written. The same password under another user name, or a changed password, is
    // left out.
    o["password"] = auth.password;
  }
  return o;
}

Json encodeDevEnv(const DevEnvConfig& env, const KeptPasswords& kept) {
  Json o = Json::object();
  o["domain"] = env.domain;
  o["auth"] = encodeAuth(env.domain, env.auth, kept);
  return o;
}

Json encodeProdEnv(const ProdEnvConfig& env, const KeptPasswords& kept) {
  Json o = Json::object();
  o["name"] = env.name;
  o["domain"] = env.domain;
  o["auth"] = encodeAuth(env.domain, env.auth, kept);
  return o;
}

// ordered_json keeps insertion order, so the members appear in the file in the order they are
// assigned below. schemaVersion 0 is left out, and the reader's default of 0 gives it back.
Json encode(const Config& c, const KeptPasswords& kept) {
  Json root = Json::object();
  if (c.schemaVersion != 0) root["schemaVersion"] = c.schemaVersion;

  Json nimbase = Json::object();
  nimbase["dev"] = encodeDevEnv(c.nimbase.dev, kept);
  // A missing "prod" reads back as the empty default list, so leaving it out loses nothing.
  if (!c.nimbase.prod.empty()) {
    Json prod = Json::array();
    for (const auto& p : c.nimbase.prod) prod.push_back(encodeProdEnv(p, kept));
    nimbase["prod"] = std::move(prod);
  }
  root["nimbase"] = std::move(nimbase);

  Json entry = Json::object();
  entry["main"] = c.dev.entry.main;
  entry["config"] = c.dev.entry.config;
  Json dev = Json::object();
  dev["origin"] = c.dev.origin;
  dev["entry"] = std::move(entry);
  // A missing "hmr" reads back as false, so only true needs writing.
  if (c.dev.hmr) dev["hmr"] = true;
  root["dev"] = std::move(dev);

  Json targets = Json::object();
  // Both flags are always written. A file without "targets" decodes as desktop only, so leaving
  // the member out would turn, for example, a mobile-only record into a desktop-only one on the
  // next read.
  targets["desktop"] = c.targets.desktop;
  targets["mobile"] = c.targets.mobile;
  root["targets"] = std::move(targets);

  if (!c.packageManager.empty()) root["packageManager"] = c.packageManager;
  return root;
}

// ---- reading ----

const char* kindOf(const Json& v) {
  // Names the JSON type for error texts. Signed and unsigned integers both read as "an integer",
  // and any other type nlohmann can hold falls to the default branch.
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "an integer";
    case Json::value_t::number_float:
      return "a number with a fraction or exponent";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::object:
      return "an object";
    default:
      return "an unsupported value";
  }
}

tl::unexpected<sys::Error> typeError(const Json& v, const std::string& where, const char* want) {
  // For example: "json: dev.hmr: expected a boolean, found a string".
  return sys::fail(fmt::format("json: {}: expected {}, found {}", where, want, kindOf(v)));
}

// Folds ASCII letters only. Any other byte must match exactly, and names of different lengths
// never match, so "UserName" matches "username" and "usernames" does not.
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string member(const std::string& where, std::string_view name) {
  // The root path is empty. A top-level member becomes "dev", and nested ones become
  // "dev.entry.main".
  return where.empty() ? std::string(name) : where + "." + std::string(name);
}

Status readString(const Json& v, const std::string& where, std::string& out) {
  // Null leaves the field as it is, so the default or an earlier member's value stays.
  if (v.is_null()) return {};
  if (!v.is_string()) return typeError(v, where, "a string");
  out = v.get<std::string>();
  return {};
}

Status readBool(const Json& v, const std::string& where, bool& out) {
  if (v.is_null()) return {};
  if (!v.is_boolean()) return typeError(v, where, "a boolean");
  out = v.get<bool>();
  return {};
}

Status readInt64(const Json& v, const std::string& where, int64_t& out) {
  if (v.is_null()) return {};
  // nlohmann stores a parsed non-negative integer as unsigned, and is_number_integer is true for
  // both kinds. This branch therefore takes only negative numbers.
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    out = v.get<int64_t>();
    return {};
  }
  if (v.is_number_unsigned()) {
    auto u = v.get<uint64_t>();
    // Anything above 9223372036854775807 fails rather than wrapping to a negative value. A float
    // such as 1.0 falls through to the type error below.
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return sys::fail(fmt::format("json: {}: the number {} does not fit a 64-bit integer", where, u));
    }
    out = static_cast<int64_t>(u);
    return {};
  }
  return typeError(v, where, "an integer");
}

// Declared before the readField and readRecord templates so that their calls see these overloads,
// although the definitions follow the templates.
Status readValue(const Json& v, const std::string& where, std::vector<ProdEnvConfig>& out);
Status readValue(const Json& v, const std::string& where, AuthConfig& a);
Status readValue(const Json& v, const std::string& where, DevEnvConfig& e);
Status readValue(const Json& v, const std::string& where, ProdEnvConfig& e);
Status readValue(const Json& v, const std::string& where, NimbaseConfig& n);
Status readValue(const Json& v, const std::string& where, EntryConfig& e);
Status readValue(const Json& v, const std::string& where, DevConfig& d);
Status readValue(const Json& v, const std::string& where, project::Targets& t);

// The readers are overloaded on the field's type, so readField picks one from the member pointer
// alone.
Status readValue(const Json& v, const std::string& where, std::string& out) {
  return readString(v, where, out);
}
Status readValue(const Json& v, const std::string& where, bool& out) { return readBool(v, where, out); }
Status readValue(const Json& v, const std::string& where, int64_t& out) { return readInt64(v, where, out); }

// One known member of a record: its name in the file and how its value is
// read into the record.
template <typename Record>
struct Member {
  std::string_view name;
  // A plain function pointer, so each member table can be a static constexpr array.
  Status (*read)(const Json& value, const std::string& where, Record& record);
};

// Recovers the record type from a pointer-to-member type. For example, std::string AuthConfig::*
// gives Of = AuthConfig. Only the partial specialization is defined, so any other type fails to
// compile.
template <typename Pointer>
struct MemberPointer;
template <typename Record, typename Type>
struct MemberPointer<Type Record::*> {
  using Of = Record;
};

// Reads a member's value into the field.
template <auto Field>
Status readField(const Json& value, const std::string& where,
                 typename MemberPointer<decltype(Field)>::Of& record) {
  // record.*Field selects the field, and its type chooses the readValue overload.
  return readValue(value, where, record.*Field);
}

// Walks the members of an object in document order; a later member of the
// same (case-folded) name overwrites an earlier one, and members the record
// does not know are ignored.
template <typename Record, size_t N>
Status readRecord(const Json& v, const std::string& where, Record& record,
                  const Member<Record> (&members)[N]) {
  // A null nested record is left untouched. readConfig has already refused a non-object at the top
  // level.
  if (v.is_null()) return {};
  if (!v.is_object()) return typeError(v, where.empty() ? "the settings" : where, "an object");
  for (auto it = v.begin(); it != v.end(); ++it) {
    for (const Member<Record>& m : members) {
      // The first known name that matches reads the value and ends the inner loop. The error path
      // uses the known spelling, so a bad "USERNAME" is reported as "nimbase.dev.auth.username".
      if (!sameName(it.key(), m.name)) continue;
      // The first failure stops the walk. Fields read before it have already been set, but
      // decodeConfig then returns only the error.
      TAVIK_TRY(m.read(it.value(), member(where, m.name), record));
      break;
    }
  }
  return {};
}

// "password" is still read so that a password written by an earlier release reaches memory.
// passwordFromEnvironment has no member and stays false.
Status readValue(const Json& v, const std::string& where, AuthConfig& a) {
  static constexpr Member<AuthConfig> kMembers[] = {
      {"username", readField<&AuthConfig::username>},
      {"password", readField<&AuthConfig::password>},
  };
  return readRecord(v, where, a, kMembers);
}

Status readValue(const Json& v, const std::string& where, DevEnvConfig& e) {
  static constexpr Member<DevEnvConfig> kMembers[] = {
      {"domain", readField<&DevEnvConfig::domain>},
      {"auth", readField<&DevEnvConfig::auth>},
  };
  return readRecord(v, where, e, kMembers);
}

Status readValue(const Json& v, const std::string& where, ProdEnvConfig& e) {
  static constexpr Member<ProdEnvConfig> kMembers[] = {
      {"name", readField<&ProdEnvConfig::name>},
      {"domain", readField<&ProdEnvConfig::domain>},
      {"auth", readField<&ProdEnvConfig::auth>},
  };
  return readRecord(v, where, e, kMembers);
}

Status readValue(const Json& v, const std::string& where, std::vector<ProdEnvConfig>& out) {
  if (v.is_null()) return {};
  if (!v.is_array()) return typeError(v, where, "an array");
  // Each element starts from a default ProdEnvConfig, so a null element gives an empty
  // environment. An error names its index, for example "nimbase.prod[2].domain".
  std::vector<ProdEnvConfig> list;  // an array replaces the whole list
  list.reserve(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    ProdEnvConfig e;
    TAVIK_TRY(readValue(v[i], fmt::format("{}[{}]", where, i), e));
    list.push_back(std::move(e));
  }
  out = std::move(list);
  return {};
}

Status readValue(const Json& v, const std::string& where, NimbaseConfig& n) {
  static constexpr Member<NimbaseConfig> kMembers[] = {
      {"dev", readField<&NimbaseConfig::dev>},
      {"prod", readField<&NimbaseConfig::prod>},
  };
  return readRecord(v, where, n, kMembers);
}

Status readValue(const Json& v, const std::string& where, EntryConfig& e) {
  static constexpr Member<EntryConfig> kMembers[] = {
      {"main", readField<&EntryConfig::main>},
      {"config", readField<&EntryConfig::config>},
  };
  return readRecord(v, where, e, kMembers);
}

Status readValue(const Json& v, const std::string& where, DevConfig& d) {
  static constexpr Member<DevConfig> kMembers[] = {
      {"origin", readField<&DevConfig::origin>},
      {"entry", readField<&DevConfig::entry>},
      {"hmr", readField<&DevConfig::hmr>},
  };
  return readRecord(v, where, d, kMembers);
}

Status readValue(const Json& v, const std::string& where, project::Targets& t) {
  static constexpr Member<project::Targets> kMembers[] = {
      {"desktop", readField<&project::Targets::desktop>},
      {"mobile", readField<&project::Targets::mobile>},
  };
  // Only a missing "targets" keeps the default; a given one names its screens.
  if (v.is_object()) t = {};
  return readRecord(v, where, t, kMembers);
}

Status readConfig(const Json& v, Config& c) {
  // Unlike a nested record, a null document fails here instead of being ignored.
  if (!v.is_object()) return typeError(v, "the settings", "an object");
  static constexpr Member<Config> kMembers[] = {
      {"schemaVersion", readField<&Config::schemaVersion>},
      {"nimbase", readField<&Config::nimbase>},
      {"dev", readField<&Config::dev>},
      {"targets", readField<&Config::targets>},
      {"packageManager", readField<&Config::packageManager>},
  };
  return readRecord(v, "", c, kMembers);
}

}  // namespace

// With an empty kept set, encodeAuth never writes a password.
std::string encodeConfig(const Config& config) { return formats::writeJson(encode(config, {})); }

std::string encodeConfigKeeping(const Config& config, const KeptPasswords& kept) {
  return formats::writeJson(encode(config, kept));
}

sys::Result<Config> decodeConfig(std::string_view text) {
  auto doc = formats::parseOrderedJson(text, project::kConfigFile);
  if (!doc) return sys::fail(formats::jsonErrorText(doc.error()));
  Config c;
  // Files of releases before the targets setting ran on the desktop only.
  c.targets = {.desktop = true, .mobile = false};
  TAVIK_TRY(readConfig(*doc, c));
  return c;
}

// 0 also covers a file without "schemaVersion": encode leaves out 0, and decoding keeps the
// default 0. Negative values count as well.
bool needsMigration(const Config& config) { return config.schemaVersion <= 0; }

}  // namespace tavik::settings
