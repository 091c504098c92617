/*
 * Implements the trust-store calls for macOS and for other POSIX systems, with the platform chosen
 * at compile time. On macOS the only user store is the login keychain, driven through the security
 * tool, and a system store is refused with an error. Elsewhere the user stores are NSS databases
 * driven by certutil and addressed with the sql: prefix, and the system store is one fixed CA file
 * taken up by update-ca-certificates. checkStoreTools is meant to run first, so a missing program
 * is reported before any store is touched, and every tool runs through runQuietly so its failure
 * carries the tool's own output.
 */
#include <algorithm>
#include <string>
#include <system_error>

#include "sys/files/config_dir.hpp"
#include "sys/files/files.hpp"
#include "sys/process/process.hpp"
#include "sys/stores/trust_store.hpp"
#include "sys/stores/trust_store_internal.hpp"
#include "sys/try.hpp"

namespace tavik::sys {
namespace {

namespace fs = std::filesystem;

#ifdef __APPLE__

fs::path loginKeychain(const fs::path& home) { return home / "Library/Keychains/login.keychain-db"; }

#else

// certutil names an NSS database of the SQL format by this prefix.
std::string nssDatabase(const TrustStore& store) { return "sql:" + store.path.string(); }

const char* const kSystemCaFile = "/usr/local/share/ca-certificates/tavik-local-ca.crt";

#endif

}  // namespace

#ifdef __APPLE__

std::vector<TrustStore> userTrustStores() {
  auto home = homeDir();
  if (!home) return {};
  return {TrustStore{StoreKind::kKeychain, "login keychain", loginKeychain(*home)}};
}

Result<TrustStore> systemTrustStore() {
  return fail("macOS のシステムキーチェーンへの登録には対応していません");
}

Status checkStoreTools(const std::vector<TrustStore>&) {
  if (!lookPath("security")) return fail("security コマンドが見つかりません");
  return {};
}

Status addToStore(const TrustStore& store, const fs::path& certFile, const std::string&) {
  return runQuietly("security",
                    {"add-trusted-cert", "-r", "trustRoot", "-k", store.path.string(), certFile.string()});
}

// Clearing the trust settings may fail when none were set, so its result is ignored. The
// certificate itself is deleted only while find-certificate still sees it, so a second removal
// does not fail.
Status removeFromStore(const TrustStore& store, const fs::path& certFile, const std::string& nickname) {
  (void)runQuietly("security", {"remove-trusted-cert", certFile.string()});
  if (!storeHolds(store, nickname)) return {};
  return runQuietly("security", {"delete-certificate", "-c", nickname, store.path.string()});
}

// Presence is judged by the tool's exit status alone, so any failure to run the tool also reads as
// absent.
bool storeHolds(const TrustStore& store, const std::string& nickname) {
  return runQuietly("security", {"find-certificate", "-c", nickname, store.path.string()}).has_value();
}

#else

std::vector<TrustStore> userTrustStores() {
  auto home = homeDir();
  // Without a home directory there is nothing to offer, so the list is empty rather than an error.
  if (!home) return {};
  // The Chromium database is listed even before it exists, because addToStore creates it on
  // demand.
  std::vector<TrustStore> stores{
      TrustStore{StoreKind::kNss, "Chromium (~/.pki/nssdb)", *home / ".pki/nssdb"}};
  const fs::path firefox = *home / ".mozilla/firefox";
  if (auto names = listDir(firefox)) {
    // Sorting gives the profiles a stable order, whatever order the directory listing returns them
    // in.
    std::sort(names->begin(), names->end());
    for (const auto& name : *names) {
      // Only a profile folder that has cert9.db counts. Other folders add nothing, and so does a
      // failed listing when there is no Firefox folder.
      if (!sys::exists(firefox / name / "cert9.db")) continue;
      stores.push_back(
          TrustStore{StoreKind::kNss, "Firefox (~/.mozilla/firefox/" + name + ")", firefox / name});
    }
  }
  return stores;
}

Result<TrustStore> systemTrustStore() {
  // The path is the installed file itself, not a database folder, so adding, removing and checking
  // all act on that one file.
  return TrustStore{StoreKind::kSystem, std::string("system (") + kSystemCaFile + ")", kSystemCaFile};
}

Status checkStoreTools(const std::vector<TrustStore>& stores) {
  for (const auto& store : stores) {
    if (store.kind == StoreKind::kNss && !lookPath("certutil")) {
      return fail(
          withHint(makeError("certutil が見つかりません (ブラウザの証明書データベースに登録できません)"),
                   "libnss3-tools パッケージをインストールしてください (例: sudo apt-get install "
                   "libnss3-tools)"));
    }
    if (store.kind == StoreKind::kSystem && !lookPath("update-ca-certificates")) {
      return fail(withHint(makeError("update-ca-certificates が見つかりません"),
                           "ca-certificates パッケージをインストールしてください"));
    }
  }
  return {};
}

Status addToStore(const TrustStore& store, const fs::path& certFile, const std::string& nickname) {
  // The system store gets a plain copy of the PEM, written atomically with mode 0644, and then
  // update-ca-certificates is run to take it up.
  if (store.kind == StoreKind::kSystem) {
    TAVIK_TRY_ASSIGN(auto pem, readFile(certFile));
    TAVIK_TRY(makeDirs(store.path.parent_path()));
    TAVIK_TRY(writeFileAtomic(store.path, pem, 0644));
    return runQuietly("update-ca-certificates", {});
  }
  // A folder without cert9.db first gets a new database with an empty password, so that -A has a
  // database to write into.
  if (!sys::exists(store.path / "cert9.db")) {
    TAVIK_TRY(makeDirs(store.path));
    TAVIK_TRY(runQuietly("certutil", {"-N", "-d", nssDatabase(store), "--empty-password"}));
  }
  // The trust argument C,, marks the certificate as a trusted issuer of server certificates only,
  // and leaves the mail and code-signing positions empty.
  return runQuietly("certutil",
                    {"-A", "-d", nssDatabase(store), "-t", "C,,", "-n", nickname, "-i", certFile.string()});
}

Status removeFromStore(const TrustStore& store, const fs::path&, const std::string& nickname) {
  if (store.kind == StoreKind::kSystem) {
    // A file that is already gone needs no refresh. If fs::remove returns false without an error
    // code, that also counts as done.
    if (!sys::exists(store.path)) return {};
    std::error_code ec;
    if (!fs::remove(store.path, ec) && ec) return fail("remove " + store.path.string() + ": " + ec.message());
    // Removal runs the tool with --fresh, so it rebuilds its links instead of only adding new
    // ones.
    return runQuietly("update-ca-certificates", {"--fresh"});
  }
  // certutil removes one certificate of the nickname at a time.
  while (storeHolds(store, nickname))
    TAVIK_TRY(runQuietly("certutil", {"-D", "-d", nssDatabase(store), "-n", nickname}));
  return {};
}

bool storeHolds(const TrustStore& store, const std::string& nickname) {
  // For the system store, presence is just the file existing. An NSS folder without cert9.db holds
  // nothing, and certutil is not run for it.
  if (store.kind == StoreKind::kSystem) return sys::exists(store.path);
  if (!sys::exists(store.path / "cert9.db")) return false;
  return runQuietly("certutil", {"-L", "-d", nssDatabase(store), "-n", nickname}).has_value();
}

#endif

}  // namespace tavik::sys
