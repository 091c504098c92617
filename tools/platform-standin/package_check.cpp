/*
 * Decides whether the platform would install a plug-in package, and under which ID. checkPackage
 * reads the outer ZIP and requires its three entries. It then verifies SIGNATURE over the raw
 * bytes of contents.zip with PUBKEY, reads contents.zip, refuses absolute, '.', '..' or empty path
 * segments, and checks manifest.json and every file the manifest names. The first failing step
 * returns its Refusal, so later steps never see data an earlier one rejected. The ID comes from
 * PUBKEY alone, so packages with the same key share it.
 */
#include "package_check.hpp"

#include <memory>
#include <set>
#include <vector>

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include "zip_reader.hpp"

namespace standin {
namespace {

tl::unexpected<Refusal> refuse(std::string code, std::string message) {
  return tl::unexpected(Refusal{std::move(code), std::move(message)});
}

// Nothing when SIGNATURE verifies, otherwise why not.
tl::expected<void, std::string> verifySignature(const std::string& publicKeyDer, const std::string& signature,
                                                const std::string& data) {
  using Failure = tl::unexpected<std::string>;
  // d2i_PUBKEY advances p past what it parsed. Requiring p to reach the end refuses a key that is
  // followed by extra bytes.
  const auto* p = reinterpret_cast<const unsigned char*>(publicKeyDer.data());
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      d2i_PUBKEY(nullptr, &p, static_cast<long>(publicKeyDer.size())), EVP_PKEY_free);
  if (!key || p != reinterpret_cast<const unsigned char*>(publicKeyDer.data()) + publicKeyDer.size()) {
    return Failure("PUBKEY is not a DER SubjectPublicKeyInfo");
  }
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) return Failure("PUBKEY is not an RSA key");
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_PKEY_CTX* pctx = nullptr;
  // SHA-1 with PKCS #1 v1.5 padding, the scheme the header gives for SIGNATURE.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), &pctx, EVP_sha1(), nullptr, key.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1) {
    return Failure("the signature could not be checked");
  }
  int rc =
      EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size());
  // EVP_DigestVerify returns 1 only for a good signature. A mismatch (0) and an error (negative)
  // are both reported as not verifying.
  if (rc != 1) return Failure("SIGNATURE does not verify against PUBKEY over contents.zip");
  return {};
}

// Accepts a relative path with '/' separators and no '.', '..' or empty segment. "a/b.js" passes,
// while "/a", "a\b", "a/../b" and "a//b" fail. A trailing empty segment ends the loop and is
// allowed, but checkPackage cuts a folder's trailing slash off first.
bool safeEntryName(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos) return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t slash = name.find('/', start);
    std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part == "." || part == "..") return false;
    if (part.empty() && slash != std::string::npos) return false;  // "a//b"
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return true;
}

// Where in the manifest and which package path, for every path it names.
using NamedFiles = std::vector<std::pair<std::string, std::string>>;

// The icon is required and comes first. The config, desktop and mobile sections are optional; if
// present and not null, each must be an object. Their js and css lists, when not null, must hold
// only strings. Only config may name an html file.
tl::expected<NamedFiles, Refusal> namedFiles(const nlohmann::json& manifest) {
  NamedFiles out;
  auto icon = manifest.find("icon");
  if (icon == manifest.end() || !icon->is_string() || icon->get<std::string>().empty()) {
    return refuse("INVALID_MANIFEST", "manifest.json has no icon");
  }
  out.emplace_back("icon", icon->get<std::string>());

  auto list = [&](const nlohmann::json& owner, const std::string& where,
                  const char* key) -> tl::expected<void, Refusal> {
    auto it = owner.find(key);
    if (it == owner.end() || it->is_null()) return {};
    if (!it->is_array()) return refuse("INVALID_MANIFEST", where + "." + key + " is not a list");
    for (const auto& item : *it) {
      if (!item.is_string()) {
        return refuse("INVALID_MANIFEST", where + "." + key + " holds something other than a path");
      }
      out.emplace_back(where + "." + key, item.get<std::string>());
    }
    return {};
  };

  for (const char* section : {"config", "desktop", "mobile"}) {
    auto it = manifest.find(section);
    if (it == manifest.end() || it->is_null()) continue;
    if (!it->is_object()) {
      return refuse("INVALID_MANIFEST", std::string(section) + " is not an object");
    }
    if (std::string(section) == "config") {
      if (auto html = it->find("html"); html != it->end() && !html->is_null()) {
        if (!html->is_string()) return refuse("INVALID_MANIFEST", "config.html is not a path");
        out.emplace_back("config.html", html->get<std::string>());
      }
    }
    if (auto r = list(*it, section, "js"); !r) return tl::unexpected(r.error());
    if (auto r = list(*it, section, "css"); !r) return tl::unexpected(r.error());
  }
  return out;
}

}  // namespace

bool isExternalUrl(const std::string& path) { return path.rfind("https://", 0) == 0; }

// Each of the first 16 digest bytes becomes two letters, high nibble first, by adding the nibble
// to 'a': the byte 0x3c gives 'd' (3) and then 'm' (12). The result is 32 letters from a to p,
// which is the form the plug-in file route matches.
std::string pluginIdOf(const std::string& publicKeyDer) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(publicKeyDer.data()), publicKeyDer.size(), digest);
  std::string id;
  for (int i = 0; i < 16; ++i) {
    id += static_cast<char>('a' + (digest[i] >> 4));
    id += static_cast<char>('a' + (digest[i] & 0xF));
  }
  return id;
}

tl::expected<CheckedPlugin, Refusal> checkPackage(const std::string& package) {
  auto read = readZip(package);
  if (!read) return refuse("INVALID_PACKAGE", "the package is not a readable ZIP: " + read.error());
  const std::vector<ZipEntry>& outer = *read;
  std::map<std::string, const std::string*> byName;
  for (const auto& e : outer) byName[e.name] = &e.data;
  // byName points into outer, which lives until the function returns. The count and the name set
  // are both compared, so a fourth entry is refused even when the three required names are
  // present.
  const std::set<std::string> expected{"contents.zip", "PUBKEY", "SIGNATURE"};
  std::set<std::string> found;
  for (const auto& e : outer) found.insert(e.name);
  if (outer.size() != 3 || found != expected) {
    std::string names;
    for (const auto& e : outer) names += (names.empty() ? "" : ", ") + e.name;
    return refuse("INVALID_PACKAGE",
                  "the package must hold exactly contents.zip, PUBKEY and SIGNATURE; it holds: " +
                      (names.empty() ? std::string("nothing") : names));
  }
  const std::string& contents = *byName["contents.zip"];
  const std::string& publicKey = *byName["PUBKEY"];
  // The signature is checked before contents.zip is opened, so an inner archive that fails
  // verification is never parsed.
  if (auto verified = verifySignature(publicKey, *byName["SIGNATURE"], contents); !verified) {
    return refuse("INVALID_SIGNATURE", verified.error());
  }

  auto inner = readZip(contents);
  if (!inner) return refuse("INVALID_PACKAGE", "contents.zip is not a readable ZIP: " + inner.error());
  std::map<std::string, std::string> files;
  for (auto& e : *inner) {
    // A folder entry ends in '/', which is cut off before the check. Names are never empty here
    // because readZip refuses empty names, so back() is valid.
    if (!safeEntryName(e.name.back() == '/' ? e.name.substr(0, e.name.size() - 1) : e.name)) {
      return refuse("INVALID_PACKAGE", "contents.zip holds an unsafe path: " + e.name);
    }
    // Folders are dropped, so only files can satisfy a manifest path. Entry data is moved out of
    // inner, not copied.
    if (!e.isFolder) files[e.name] = std::move(e.data);
  }

  auto manifestFile = files.find("manifest.json");
  if (manifestFile == files.end()) {
    return refuse("INVALID_MANIFEST", "contents.zip has no manifest.json");
  }
  // Parsing without exceptions returns a discarded value on bad JSON. That value is refused
  // together with any document that is not an object.
  nlohmann::json manifest = nlohmann::json::parse(manifestFile->second, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object()) {
    return refuse("INVALID_MANIFEST", "manifest.json is not a JSON object");
  }
  auto mv = manifest.find("manifest_version");
  if (mv == manifest.end() || !mv->is_number() || *mv != 1) {
    return refuse("INVALID_MANIFEST", "manifest_version must be 1");
  }
  auto type = manifest.find("type");
  if (type == manifest.end() || !type->is_string() || *type != "APP") {
    return refuse("INVALID_MANIFEST", "type must be \"APP\"");
  }
  auto named = namedFiles(manifest);
  if (!named) return tl::unexpected(named.error());
  for (const auto& [where, path] : *named) {
    if (isExternalUrl(path) && where != "icon" && where != "config.html") continue;
    if (files.find(path) == files.end()) {
      return refuse("FILE_NOT_FOUND_IN_PACKAGE",
                    "manifest.json names " + path + " (" + where + "), which contents.zip lacks");
    }
  }

  return CheckedPlugin{pluginIdOf(publicKey), std::move(manifest), std::move(files)};
}

}  // namespace standin
