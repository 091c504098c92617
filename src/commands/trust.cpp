// `tavik trust`: the user's local certificate authority, made once and
// installed into the stores the browsers read, so that the dev server's
// certificate it issues is trusted without a question; `--status` tells
// where it stands and `--uninstall` takes it away again.
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "commands/handlers.hpp"
#include "generator/cert.hpp"
#include "project/lock.hpp"
#include "project/paths.hpp"
#include "sys/files/config_dir.hpp"
#include "sys/files/files.hpp"
#include "sys/host/wide.hpp"
#include "sys/stores/trust_store.hpp"
#include "sys/try.hpp"
#include "ui/console.hpp"
#include "ui/styles.hpp"

namespace tavik::commands {
namespace {

namespace fs = std::filesystem;

const std::string kNickname(generator::kLocalCaName);

// The user's stores, and the system's with --system (which needs root).
sys::Result<std::vector<sys::TrustStore>> chosenStores(bool system) {
  auto stores = sys::userTrustStores();
  if (system) {
    if (!sys::runsAsAdministrator()) {
      return sys::fail(sys::withHint(sys::makeError("--system にはシステム管理者の権限が必要です"),
                                     "sudo tavik trust --system を実行してください"));
    }
    TAVIK_TRY_ASSIGN(auto store, sys::systemTrustStore());
    stores.push_back(std::move(store));
  }
  return stores;
}

std::string storeLine(const sys::TrustStore& store) {
  return "  " + ui::render(ui::kSuccessStyle, "✓") + " " + store.label + "\n";
}

sys::Status showStatus(const generator::LocalCa& ca) {
  if (!generator::hasLocalCa(ca)) {
    ui::print(fmt::format("ローカル認証局: なし ({})\n", sys::utf8Of(ca.dir)));
    return {};
  }
  TAVIK_TRY_ASSIGN(auto expiry, generator::localCaExpiry(ca));
  std::string out = fmt::format("ローカル認証局: {}\n有効期限: {}\n登録先:\n", sys::utf8Of(ca.dir), expiry);
  bool any = false;
  auto stores = sys::userTrustStores();
  if (auto system = sys::systemTrustStore()) stores.push_back(*system);
  for (const auto& store : stores) {
    if (!sys::storeHolds(store, kNickname)) continue;
    out += storeLine(store);
    any = true;
  }
  if (!any) out += "  なし\n";
  if (!generator::isLocalCaLimitedToServers(ca))
    out +=
        "⚠ 以前のリリースで作成した認証局です。HTTPS 以外の用途 (メール、コード署名) を制限するには "
        "tavik trust --uninstall の後 tavik trust で作り直してください\n";
  ui::print(out);
  return {};
}

sys::Status uninstall(const generator::LocalCa& ca, bool system) {
  TAVIK_TRY_ASSIGN(auto stores, chosenStores(system));
  std::vector<sys::TrustStore> holding;
  for (const auto& store : stores) {
    if (sys::storeHolds(store, kNickname)) holding.push_back(store);
  }
  TAVIK_TRY(sys::checkStoreTools(holding));
  for (const auto& store : holding) {
    if (auto removed = sys::removeFromStore(store, ca.cert, kNickname); !removed)
      return sys::wrap(store.label + " から削除できません", removed.error());
    ui::success(store.label + " から削除しました");
  }
  if (!system) {
    if (auto systemStore = sys::systemTrustStore(); systemStore && sys::storeHolds(*systemStore, kNickname))
      ui::warn(
          "システムの証明書ストアに残っています（sudo tavik trust --uninstall --system で削除できます）");
  }
  std::error_code ec;
  fs::remove(ca.key, ec);
  if (ec) return sys::fail("remove " + sys::utf8Of(ca.key) + ": " + ec.message());
  fs::remove(ca.cert, ec);
  if (ec) return sys::fail("remove " + sys::utf8Of(ca.cert) + ": " + ec.message());
  fs::remove(ca.dir, ec);
  ui::success("ローカル認証局を削除しました");
  return {};
}

sys::Status install(const fs::path& root, const generator::LocalCa& ca, bool system) {
  // The project's certificate is issued again below: like any command that
  // writes the project, one at a time, and a busy project stops the command
  // before the authority or a store is touched.
  TAVIK_TRY_ASSIGN(auto lock, project::lockProject(root));
  TAVIK_TRY_ASSIGN(auto stores, chosenStores(system));
  // Checked before the authority is made: one that no store holds would
  // make init promise a trusted certificate.
  TAVIK_TRY(sys::checkStoreTools(stores));
  // A key that is not the certificate's (a run ended between the two
  // writes) would issue certificates nobody can verify: made anew.
  if (generator::hasLocalCa(ca) && generator::keyMatchesCert(ca.key, ca.cert)) {
    ui::info("ローカル認証局: " + sys::utf8Of(ca.dir));
  } else {
    if (auto made = generator::createLocalCa(ca); !made)
      return sys::wrap("ローカル認証局を作成できません", made.error());
    ui::success("ローカル認証局を作成しました: " + sys::utf8Of(ca.dir));
  }
  for (const auto& store : stores) {
    if (auto added = sys::addToStore(store, ca.cert, kNickname); !added)
      return sys::wrap(store.label + " に登録できません", added.error());
    ui::success(store.label + " に登録しました");
  }
  if (sys::exists(root / project::kConfigFile) || sys::exists(root / project::kManifestFile)) {
    if (auto issued = generator::issueCertFromLocalCa(root, ca); !issued)
      return sys::wrap("証明書生成エラー", issued.error());
    ui::success(fmt::format("{} をローカル認証局で発行し直しました", project::kCertFile));
  }
  ui::info("ブラウザを開き直すと反映されます");
  return {};
}

}  // namespace

sys::Status runTrust(const fs::path& root, const TrustFlags& flags) {
  if (flags.status && flags.uninstall) return sys::fail("--status と --uninstall は同時に指定できません");
  TAVIK_TRY_ASSIGN(auto ca, generator::localCaLocation());
  if (flags.status) return showStatus(ca);
  if (flags.uninstall) return uninstall(ca, flags.system);
  return install(root, ca, flags.system);
}

}  // namespace tavik::commands
