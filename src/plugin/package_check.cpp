/*
 * Checks a plug-in package, given as bytes or as a file, and records every fault it finds; it
 * stops early only where a later step would have nothing to read. checkPackage reads the outer ZIP
 * and checks its three entries and the signature over contents.zip. It then reads contents.zip
 * into CheckedPackage::files, parses manifest.json, and checks that each package path the manifest
 * names is among those files. A single Faults wraps the CheckedPackage being built, so faults are
 * listed in the order the steps run. checkPackageFile adds a size check before reading, plus the
 * file's size and SHA-256 digest.
 */
#include "plugin/package_check.hpp"

#include <cctype>
#include <memory>
#include <set>

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include "formats/json_reader.hpp"
#include "formats/zip_reader.hpp"
#include "sys/files/file_status.hpp"
#include "sys/files/files.hpp"
#include "sys/try.hpp"

namespace tavik::plugin {
namespace {

// Both the outer package and the inner contents.zip are read under these same entry-count and
// content-size limits.
constexpr formats::ZipLimits kZipLimits{nimbase::kMaxPackageEntries, nimbase::kMaxPackageContentBytes};

// Nothing when SIGNATURE verifies, otherwise why not.
std::optional<std::string> signatureFault(const std::string& publicKeyDer, const std::string& signature,
                                          const std::string& data) {
  // d2i_PUBKEY advances p past what it parsed, which is why p is kept in a variable and compared
  // afterwards.
  const auto* p = reinterpret_cast<const unsigned char*>(publicKeyDer.data());
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      d2i_PUBKEY(nullptr, &p, static_cast<long>(publicKeyDer.size())), EVP_PKEY_free);
  // Requiring p to stand exactly at the end rejects a valid key followed by extra bytes, so a
  // PUBKEY that verifies is always exactly one DER structure.
  if (!key || p != reinterpret_cast<const unsigned char*>(publicKeyDer.data()) + publicKeyDer.size()) {
    return "PUBKEY is not a DER SubjectPublicKeyInfo";
  }
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) return "PUBKEY is not an RSA key";
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_PKEY_CTX* pctx = nullptr;
  // The digest (SHA-1) and padding (PKCS#1 v1.5) are fixed here rather than taken from the key; a
  // signature made any other way does not verify.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), &pctx, EVP_sha1(), nullptr, key.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1) {
    return "the signature could not be checked";
  }
  // EVP_DigestVerify returns 1 only for a good signature; 0 (mismatch) and negative values
  // (errors) both fall into the single fault below.
  int rc =
      EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size());
  if (rc != 1) return "SIGNATURE does not verify against PUBKEY over contents.zip";
  return std::nullopt;
}

// Takes a name without its trailing '/' and rejects anything that could point outside the
// extraction folder. For example, "../x" fails on its ".." part, "/x" on the leading slash, "a\b"
// on the backslash, "C:x" on the drive letter, and "a//b" on the empty part between the slashes.
bool safeEntryName(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos) return false;
  // "C:/x" and "C:x" lead outside the folder on Windows.
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])) != 0)
    return false;
  std::size_t start = 0;
  // The loop runs while start <= size so that the text after the last '/' is still checked. For
  // "a/.." start reaches 2, substr gives "..", and the name is rejected.
  while (start <= name.size()) {
    std::size_t slash = name.find('/', start);
    std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part == "." || part == "..") return false;
    // An empty final part is allowed because it cannot occur: callers strip a folder's trailing
    // '/' before calling.
    if (part.empty() && slash != std::string::npos) return false;  // "a//b"
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return true;
}

// Where in the manifest and which package path, for every path it names.
using NamedFiles = std::vector<std::pair<std::string, std::string>>;

// Lists the first kMaxListedFaults and counts the rest, so that a package
// with a million missing files costs no more to report than one with twenty.
struct Faults {
  // Refers to the package being built, so a Faults must not outlive the CheckedPackage it was made
  // from.
  CheckedPackage& package;
  void add(std::string code, std::string message) {
    // With the limit of 20, the 21st and later faults only increase moreFaults; their codes and
    // messages are dropped.
    if (package.faults.size() < kMaxListedFaults) {
      package.faults.push_back(PackageFault{std::move(code), std::move(message)});
    } else {
      ++package.moreFaults;
    }
  }
};

// Checks the members the platform reads and collects the paths the manifest
// names; a member of the wrong type is a fault and names nothing.
NamedFiles checkManifestMembers(const nlohmann::json& manifest, Faults& faults) {
  // Every manifest fault shares the code INVALID_MANIFEST, and the checks below do not stop at the
  // first one.
  auto invalid = [&](std::string message) { faults.add("INVALID_MANIFEST", std::move(message)); };
  auto mv = manifest.find("manifest_version");
  // A missing member and one of the wrong type produce the same message.
  if (mv == manifest.end() || !mv->is_number() || *mv != 1) invalid("manifest_version must be 1");
  auto type = manifest.find("type");
  if (type == manifest.end() || !type->is_string() || *type != "APP") invalid("type must be \"APP\"");

  NamedFiles out;
  auto icon = manifest.find("icon");
  if (icon == manifest.end() || !icon->is_string() || icon->get<std::string>().empty()) {
    invalid("manifest.json has no icon");
  } else {
    out.emplace_back("icon", icon->get<std::string>());
  }

  // A list is all or nothing: one non-string item reports a fault and adds no path from that list,
  // not even the valid ones before it. A missing or null list is not a fault.
  auto list = [&](const nlohmann::json& owner, const std::string& where, const char* key) {
    auto it = owner.find(key);
    if (it == owner.end() || it->is_null()) return;
    // Returning the void result of invalid() leaves the lambda after reporting, so a non-array is
    // never iterated.
    if (!it->is_array()) return invalid(where + "." + key + " is not a list");
    for (const auto& item : *it) {
      if (!item.is_string()) return invalid(where + "." + key + " holds something other than a path");
    }
    // Each path is labelled with where it came from, such as "desktop.js", so a missing-file fault
    // can say which member named it.
    for (const auto& item : *it) out.emplace_back(where + "." + key, item.get<std::string>());
  };
  for (const char* section : {"config", "desktop", "mobile"}) {
    auto it = manifest.find(section);
    if (it == manifest.end() || it->is_null()) continue;
    if (!it->is_object()) {
      invalid(std::string(section) + " is not an object");
      continue;
    }
    // Only the config section has an html member; desktop and mobile contribute only js and css.
    if (std::string(section) == "config") {
      if (auto html = it->find("html"); html != it->end() && !html->is_null()) {
        if (!html->is_string()) {
          invalid("config.html is not a path");
        } else {
          out.emplace_back("config.html", html->get<std::string>());
        }
      }
    }
    list(*it, section, "js");
    list(*it, section, "css");
  }

  // What the platform shows of the plug-in: its version and its name.
  auto version = manifest.find("version");
  // Only the type of version is checked here; its text is not.
  if (version == manifest.end() || !(version->is_string() || version->is_number())) {
    invalid("version must be a text or a number");
  }
  auto name = manifest.find("name");
  if (name == manifest.end() || !name->is_object()) {
    invalid("name must be an object with ja and en");
  } else {
    bool any = false;
    // One of ja or en is enough. A member of the wrong type still counts as present, so it is
    // reported as that one fault and not also as a missing name.
    for (const char* lang : {"ja", "en"}) {
      auto text = name->find(lang);
      if (text == name->end()) continue;
      if (!text->is_string()) invalid(std::string("name.") + lang + " is not a text");
      any = true;
    }
    if (!any) invalid("name must be an object with ja and en");
  }
  return out;
}

}  // namespace

bool isExternalUrl(const std::string& path) { return path.rfind("https://", 0) == 0; }

std::string pluginIdOf(const std::string& publicKeyDer) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(publicKeyDer.data()), publicKeyDer.size(), digest);
  std::string id;
  // Only the first 16 of the 32 digest bytes are used, two letters per byte, giving a 32-letter
  // ID. For example, a byte 0x3f gives 'a'+3 = 'd' and 'a'+15 = 'p'.
  for (int i = 0; i < 16; ++i) {
    id += static_cast<char>('a' + (digest[i] >> 4));
    id += static_cast<char>('a' + (digest[i] & 0xF));
  }
  return id;
}

CheckedPackage checkPackage(const std::string& package, const PackageLimits& limits) {
  CheckedPackage out;
  Faults faults{out};
  // An oversized package is a fault but is still checked, so its other faults are reported as
  // well.
  if (package.size() > limits.maxPackageBytes) {
    faults.add("PACKAGE_TOO_LARGE", fmt::format("the package has {} bytes; the platform takes at most {}",
                                                package.size(), limits.maxPackageBytes));
  }
  auto read = formats::readZip(package, kZipLimits);
  if (!read) {
    faults.add("INVALID_PACKAGE", "the package is not a readable ZIP: " + read.error());
    // With no readable outer ZIP there is nothing further to check; pluginId stays empty and
    // manifest stays null.
    return out;
  }
  const std::vector<formats::ZipEntry>& outer = *read;
  std::map<std::string, const std::string*> byName;
  // Names may repeat; a later entry with the same name replaces the earlier one in byName.
  for (const auto& e : outer) byName[e.name] = &e.data;
  const std::set<std::string> expected{"contents.zip", "PUBKEY", "SIGNATURE"};
  std::set<std::string> found;
  for (const auto& e : outer) found.insert(e.name);
  // The count is checked as well as the set because duplicates collapse in a set. For example,
  // contents.zip, PUBKEY, PUBKEY and SIGNATURE give the expected set but four entries.
  if (outer.size() != 3 || found != expected) {
    std::string names;
    for (const auto& e : outer) names += (names.empty() ? "" : ", ") + e.name;
    faults.add("INVALID_PACKAGE",
               "the package must hold exactly contents.zip, PUBKEY and SIGNATURE; it holds: " +
                   (names.empty() ? std::string("nothing") : names));
  }
  // Looks an entry up without operator[] inserting a null for a missing name.
  auto entry = [&](const char* name) { return byName.count(name) != 0 ? byName[name] : nullptr; };
  const std::string* contents = entry("contents.zip");
  const std::string* publicKey = entry("PUBKEY");
  const std::string* signature = entry("SIGNATURE");
  // The ID comes from PUBKEY alone, so it is set even when the signature fails or contents.zip is
  // missing.
  if (publicKey != nullptr) out.pluginId = pluginIdOf(*publicKey);
  if (contents != nullptr && publicKey != nullptr && signature != nullptr) {
    // The signature covers the stored bytes of contents.zip as they are, before any of its entries
    // are read.
    if (auto fault = signatureFault(*publicKey, *signature, *contents))
      faults.add("INVALID_SIGNATURE", *fault);
  }
  if (contents == nullptr) return out;

  auto inner = formats::readZip(*contents, kZipLimits);
  if (!inner) {
    faults.add("INVALID_PACKAGE", "contents.zip is not a readable ZIP: " + inner.error());
    return out;
  }
  // On a file system that ignores case, MANIFEST.JSON and manifest.json are
  // one file, and which of them wins depends on the reader.
  std::map<std::string, std::string> byFoldedName;
  for (auto& e : *inner) {
    // A folder's entry ends in '/'; that slash is stripped so the folder passes the
    // empty-final-part rule of safeEntryName.
    if (!safeEntryName(e.name.back() == '/' ? e.name.substr(0, e.name.size() - 1) : e.name)) {
      faults.add("INVALID_PACKAGE", "contents.zip holds an unsafe path: " + e.name);
      continue;
    }
    std::string folded = e.name;
    for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The first of two case-folded duplicates is kept in files, and the later one is reported and
    // skipped.
    if (auto [it, added] = byFoldedName.emplace(folded, e.name); !added) {
      faults.add("INVALID_PACKAGE",
                 "contents.zip holds names that differ only in case: " + it->second + " and " + e.name);
      continue;
    }
    // Folder entries are checked for safe names but not stored; files holds only regular entries,
    // keyed by their exact name.
    if (!e.isFolder) out.files[e.name] = std::move(e.data);
  }

  // The lookup is exact and at the root, so "MANIFEST.JSON" or "app/manifest.json" does not count
  // as the manifest.
  auto manifestFile = out.files.find("manifest.json");
  if (manifestFile == out.files.end()) {
    faults.add("INVALID_MANIFEST", "contents.zip has no manifest.json");
    return out;
  }
  // The size check runs before the depth check, and the depth check before parsing, so a large or
  // deeply nested manifest is rejected before the parser sees it.
  if (manifestFile->second.size() > kMaxManifestBytes) {
    faults.add("INVALID_MANIFEST", fmt::format("manifest.json has {} bytes; at most {} are read",
                                               manifestFile->second.size(), kMaxManifestBytes));
    return out;
  }
  if (!formats::checkJsonDepth(manifestFile->second, "manifest.json")) {
    faults.add("INVALID_MANIFEST", fmt::format("manifest.json nests arrays or objects deeper than {} levels",
                                               formats::kMaxJsonDepth));
    return out;
  }
  auto parsed = formats::parseJson(manifestFile->second, "manifest.json");
  if (!parsed || !parsed->is_object()) {
    faults.add("INVALID_MANIFEST", "manifest.json is not a JSON object");
    return out;
  }
  nlohmann::json manifest = std::move(*parsed);
  const NamedFiles named = checkManifestMembers(manifest, faults);
  for (const auto& [where, path] : named) {
    // External URLs are allowed only in the js and css lists; the icon and config.html must always
    // be files inside contents.zip.
    if (isExternalUrl(path) && where != "icon" && where != "config.html") continue;
    if (out.files.find(path) == out.files.end()) {
      faults.add("FILE_NOT_FOUND_IN_PACKAGE",
                 "manifest.json names " + path + " (" + where + "), which contents.zip lacks");
    }
  }
  // The manifest is stored only here, so any earlier return leaves it null even when its members
  // had faults.
  out.manifest = std::move(manifest);
  return out;
}

sys::Result<CheckedPackage> checkPackageFile(const std::filesystem::path& file) {
  const PackageLimits limits;
  TAVIK_TRY_ASSIGN(auto status, sys::fileStatus(file));
  // A regular file known to be oversized is rejected from its size without being read. In that
  // case pluginId, bytes and sha256 stay empty, and no other check runs.
  if (status.type == sys::FileType::kRegular && status.size > limits.maxPackageBytes) {
    CheckedPackage out;
    out.faults.push_back(PackageFault{"PACKAGE_TOO_LARGE",
                                      fmt::format("the package has {} bytes; the platform takes at most {}",
                                                  status.size, limits.maxPackageBytes)});
    return out;
  }
  // A file that is not regular, or that grew after the size check, is read up to the limit, and
  // checkPackage then reports it as too large.
  TAVIK_TRY_ASSIGN(auto bytes, sys::readFile(file, limits.maxPackageBytes));
  CheckedPackage checked = checkPackage(bytes, limits);
  checked.bytes = bytes.size();
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  // Two lowercase hex digits per byte give a 64-character digest.
  for (unsigned char b : digest) checked.sha256 += fmt::format("{:02x}", b);
  return checked;
}

std::string faultLines(const std::vector<PackageFault>& faults, std::uint64_t moreFaults) {
  std::string out;
  // Every line ends in '\n', including the last, so the result is empty only when there are no
  // faults.
  for (const auto& f : faults) out += f.code + ": " + f.message + "\n";
  if (moreFaults > 0) out += fmt::format("and {} more\n", moreFaults);
  return out;
}

}  // namespace tavik::plugin
