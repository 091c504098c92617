// The file format of .tavik/config.json: the writer keeps the field order and
// leaves out empty optional members and every password; the reader is lenient
// about names and unknown members but strict about JSON types.

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "config/config.hpp"
#include "sys/json_writer.hpp"

namespace tavik::config {
namespace {

using Json = nlohmann::ordered_json;
using sys::Status;

// ---- writing ----

Json encodeAuth(const std::string& domain, const AuthConfig& auth, const KeptPasswords& kept) {
  // Yields an empty object when there is neither a username nor a kept password; the auth member
  // itself is always written.
  Json o = Json::object();
  if (!auth.Username.empty()) o["username"] = auth.Username;
  // The password stays in memory and in the credential store; only one that
  // an earlier release already wrote here is kept while no store is reachable.
  if (!auth.Password.empty() && kept.count({domain, auth.Username, auth.Password}) != 0) {
    // The kept set is matched on domain, username and password together, so a password changed
    // since the old file was written is left out.
    o["password"] = auth.Password;
  }
  return o;
}

Json encodeDevEnv(const DevEnvConfig& env, const KeptPasswords& kept) {
  Json o = Json::object();
  o["domain"] = env.Domain;
  // Each environment passes its own domain, so a kept password is matched per environment.
  o["auth"] = encodeAuth(env.Domain, env.Auth, kept);
  return o;
}

Json encodeProdEnv(const ProdEnvConfig& env, const KeptPasswords& kept) {
  Json o = Json::object();
  o["name"] = env.Name;
  o["domain"] = env.Domain;
  o["auth"] = encodeAuth(env.Domain, env.Auth, kept);
  return o;
}

Json encode(const Config& c, const KeptPasswords& kept) {
  Json root = Json::object();
  // Zero is left out; NeedsMigration treats zero as needing migration, so the two agree.
  if (c.SchemaVersion != 0) root["schemaVersion"] = c.SchemaVersion;

  Json nimbase = Json::object();
  nimbase["dev"] = encodeDevEnv(c.Nimbase.Dev, kept);
  // An empty prod list is left out, while dev is always written.
  if (!c.Nimbase.Prod.empty()) {
    Json prod = Json::array();
    for (const auto& p : c.Nimbase.Prod) prod.push_back(encodeProdEnv(p, kept));
    nimbase["prod"] = std::move(prod);
  }
  root["nimbase"] = std::move(nimbase);

  // Origin and both entry paths are written even when they are empty strings.
  Json entry = Json::object();
  entry["main"] = c.Dev.Entry.Main;
  entry["config"] = c.Dev.Entry.Config;
  Json dev = Json::object();
  dev["origin"] = c.Dev.Origin;
  dev["entry"] = std::move(entry);
  root["dev"] = std::move(dev);

  Json targets = Json::object();
  targets["desktop"] = c.Targets.Desktop;
  targets["mobile"] = c.Targets.Mobile;
  root["targets"] = std::move(targets);

  if (!c.PackageManager.empty()) root["packageManager"] = c.PackageManager;
  return root;
}

// ---- reading ----

const char* kindOf(const Json& v) {
  // Signed and unsigned integers share one wording, so messages do not expose nlohmann's internal
  // split.
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "an integer";
    case Json::value_t::number_float: return "a number with a fraction or exponent";
    case Json::value_t::string: return "a string";
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "an object";
    default: return "an unsupported value";
  }
}

tl::unexpected<sys::Error> typeError(const Json& v, const std::string& where, const char* want) {
  return sys::fail(fmt::format("json: {}: expected {}, found {}", where, want, kindOf(v)));
}

// Folds ASCII letters only, e.g. "UserName" matches "username"; any other byte must match exactly.
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Builds the dotted path used in messages: "" and "nimbase" give "nimbase", then
// "nimbase.prod[0].auth".
std::string member(const std::string& where, std::string_view name) {
  return where.empty() ? std::string(name) : where + "." + std::string(name);
}

Status readString(const Json& v, const std::string& where, std::string& out) {
  // A null value leaves the field as it was instead of failing, as every reader here does.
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
  // nlohmann reports unsigned values as integers too, so they are excluded here and range-checked
  // below.
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    out = v.get<int64_t>();
    return {};
  }
  if (v.is_number_unsigned()) {
    auto u = v.get<uint64_t>();
    // E.g. 9223372036854775808 is one past the largest int64 and is rejected rather than wrapped
    // negative.
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return sys::fail(fmt::format("json: {}: the number {} does not fit a 64-bit integer", where, u));
    }
    out = static_cast<int64_t>(u);
    return {};
  }
  return typeError(v, where, "an integer");
}

// Walks the members of an object in document order; a later member of the
// same (case-folded) name overwrites an earlier one. `field` returns false
// for a name the record does not know.
using FieldReader = std::function<bool(std::string_view name, const Json& value, Status& st)>;

Status readObject(const Json& v, const std::string& where, const FieldReader& field) {
  if (v.is_null()) return {};
  // The top level has an empty path, so messages call it "the settings".
  if (!v.is_object()) return typeError(v, where.empty() ? "the settings" : where, "an object");
  for (auto it = v.begin(); it != v.end(); ++it) {
    Status st;
    // The reader's return value is ignored, so unknown members are skipped; its Status decides
    // whether reading goes on.
    field(it.key(), it.value(), st);  // unknown members are ignored
    if (!st) return st;
  }
  return {};
}

Status readAuth(const Json& v, const std::string& where, AuthConfig& a) {
  return readObject(v, where, [&](std::string_view k, const Json& x, Status& st) {
    // The comma expression stores the reader's Status and then reports the name as known.
    if (sameName(k, "username")) return (st = readString(x, member(where, "username"), a.Username), true);
    if (sameName(k, "password")) return (st = readString(x, member(where, "password"), a.Password), true);
    return false;
  });
}

Status readDevEnv(const Json& v, const std::string& where, DevEnvConfig& e) {
  return readObject(v, where, [&](std::string_view k, const Json& x, Status& st) {
    if (sameName(k, "domain")) return (st = readString(x, member(where, "domain"), e.Domain), true);
    if (sameName(k, "auth")) return (st = readAuth(x, member(where, "auth"), e.Auth), true);
    return false;
  });
}

Status readProdEnv(const Json& v, const std::string& where, ProdEnvConfig& e) {
  return readObject(v, where, [&](std::string_view k, const Json& x, Status& st) {
    if (sameName(k, "name")) return (st = readString(x, member(where, "name"), e.Name), true);
    if (sameName(k, "domain")) return (st = readString(x, member(where, "domain"), e.Domain), true);
    if (sameName(k, "auth")) return (st = readAuth(x, member(where, "auth"), e.Auth), true);
    return false;
  });
}

Status readProdList(const Json& v, const std::string& where, std::vector<ProdEnvConfig>& out) {
  if (v.is_null()) return {};
  if (!v.is_array()) return typeError(v, where, "an array");
  // Elements are read into a fresh list so that a failing element leaves the previous list
  // untouched, and a repeated prod member replaces it rather than appending.
  std::vector<ProdEnvConfig> list;  // an array replaces the whole list
  list.reserve(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    ProdEnvConfig e;
    // The index joins the path, e.g. "nimbase.prod[2]", so a type error names the element.
    if (auto st = readProdEnv(v[i], fmt::format("{}[{}]", where, i), e); !st) return st;
    list.push_back(std::move(e));
  }
  out = std::move(list);
  return {};
}

Status readNimbase(const Json& v, const std::string& where, NimbaseConfig& n) {
  return readObject(v, where, [&](std::string_view k, const Json& x, Status& st) {
    if (sameName(k, "dev")) return (st = readDevEnv(x, member(where, "dev"), n.Dev), true);
    if (sameName(k, "prod")) return (st = readProdList(x, member(where, "prod"), n.Prod), true);
    return false;
  });
}

Status readEntry(const Json& v, const std::string& where, EntryConfig& e) {
  return readObject(v, where, [&](std::string_view k, const Json& x, Status& st) {
    if (sameName(k, "main")) return (st = readString(x, member(where, "main"), e.Main), true);
    if (sameName(k, "config")) return (st = readString(x, member(where, "config"), e.Config), true);
    return false;
  });
}

Status readDev(const Json& v, const std::string& where, DevConfig& d) {
  return readObject(v, where, [&](std::string_view k, const Json& x, Status& st) {
    if (sameName(k, "origin")) return (st = readString(x, member(where, "origin"), d.Origin), true);
    if (sameName(k, "entry")) return (st = readEntry(x, member(where, "entry"), d.Entry), true);
    return false;
  });
}

Status readTargets(const Json& v, const std::string& where, TargetsConfig& t) {
  return readObject(v, where, [&](std::string_view k, const Json& x, Status& st) {
    if (sameName(k, "desktop")) return (st = readBool(x, member(where, "desktop"), t.Desktop), true);
    if (sameName(k, "mobile")) return (st = readBool(x, member(where, "mobile"), t.Mobile), true);
    return false;
  });
}

Status readConfig(const Json& v, Config& c) {
  // Unlike nested members, a top-level null or any non-object document is rejected here before
  // readObject, which would accept null.
  if (!v.is_object()) return typeError(v, "the settings", "an object");
  return readObject(v, "", [&](std::string_view k, const Json& x, Status& st) {
    // Top-level names serve directly as paths, since the parent path is empty.
    if (sameName(k, "schemaVersion")) return (st = readInt64(x, "schemaVersion", c.SchemaVersion), true);
    if (sameName(k, "nimbase")) return (st = readNimbase(x, "nimbase", c.Nimbase), true);
    if (sameName(k, "dev")) return (st = readDev(x, "dev", c.Dev), true);
    if (sameName(k, "targets")) return (st = readTargets(x, "targets", c.Targets), true);
    if (sameName(k, "packageManager")) return (st = readString(x, "packageManager", c.PackageManager), true);
    return false;
  });
}

// nlohmann's messages start with "[json.exception.parse_error.101] ".
std::string parseMessage(const std::exception& e) {
  // Drops the bracketed prefix: "[json.exception.parse_error.101] parse error..." becomes "json:
  // parse error...".
  std::string s = e.what();
  if (!s.empty() && s.front() == '[') {
    auto close = s.find("] ");
    if (close != std::string::npos) s.erase(0, close + 2);
  }
  return "json: " + s;
}

}  // namespace

// An empty kept set means no password is ever written.
std::string EncodeConfig(const Config& config) { return sys::writeJson(encode(config, {})); }

std::string encodeConfigKeeping(const Config& config, const KeptPasswords& kept) {
  return sys::writeJson(encode(config, kept));
}

sys::Result<Config> DecodeConfig(std::string_view text) {
  Json doc;
  try {
    doc = Json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    return sys::fail(parseMessage(e));
  }
  Config c;
  // On a type error the partly filled Config is dropped and only the error is returned.
  if (auto st = readConfig(doc, c); !st) return sys::fail(st.error());
  return c;
}

// Zero or negative counts, which covers a file whose schemaVersion was written as absent because
// it was zero.
bool NeedsMigration(const Config& config) { return config.SchemaVersion <= 0; }

}  // namespace tavik::config
