/*
 * Trusts a certificate in the current user's Root store by running certutil with -user for every
 * call; the store name is fixed in the arguments, so the TrustStore values passed in are not read.
 * Adding names the certificate by its file, while checking and removing pass the nickname instead.
 */
#include <string>

#include "sys/host/wide.hpp"
#include "sys/process/process.hpp"
#include "sys/stores/trust_store.hpp"
#include "sys/stores/trust_store_internal.hpp"
#include "sys/try.hpp"

namespace tavik::sys {
namespace {

namespace fs = std::filesystem;

}  // namespace

std::vector<TrustStore> userTrustStores() {
  return {TrustStore{StoreKind::kWindowsUser, "Windows (CurrentUser\\Root)", "Root"}};
}

Result<TrustStore> systemTrustStore() {
  return fail("Windows のコンピューター全体の証明書ストアへの登録には対応していません");
}

Status checkStoreTools(const std::vector<TrustStore>&) {
  if (!lookPath("certutil")) return fail("certutil.exe が見つかりません");
  return {};
}

Status addToStore(const TrustStore&, const fs::path& certFile, const std::string&) {
  return runQuietly("certutil", {"-user", "-addstore", "Root", utf8Of(certFile)});
}

Status removeFromStore(const TrustStore& store, const fs::path&, const std::string& nickname) {
  // A store with nothing under the nickname counts as already clear, so removal succeeds without
  // running -delstore.
  if (!storeHolds(store, nickname)) return {};
  return runQuietly("certutil", {"-user", "-delstore", "Root", nickname});
}

bool storeHolds(const TrustStore&, const std::string& nickname) {
  return runQuietly("certutil", {"-user", "-verifystore", "Root", nickname}).has_value();
}

}  // namespace tavik::sys
