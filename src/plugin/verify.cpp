/*
 * Checks a built package against the project it came from. verifyPackage runs the general package
 * checks and then requires the plug-in ID to be one of the project's two IDs. packageModeOf and
 * packageModeLabel map an ID to "prod", "pre" or neither, and to its label. staleReason compares
 * the recorded build inputs with the current ones. requireNoFaults turns any faults into an error.
 */
#include "plugin/verify.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "generator/loader_meta.hpp"
#include "plugin/build_inputs.hpp"
#include "sys/host/wide.hpp"

namespace tavik::plugin {

namespace fs = std::filesystem;

sys::Result<CheckedPackage> verifyPackage(const fs::path& projectDir, const fs::path& package) {
  auto checked = checkPackageFile(package);
  if (!checked) return sys::wrap("パッケージを読み込めません", checked.error());
  // No ID is compared when there is none, which happens when PUBKEY is missing, the outer ZIP is
  // unreadable, or the file was rejected for its size.
  if (checked->pluginId.empty()) return checked;
  auto meta = generator::loadLoaderMeta(projectDir);
  // Without the project's loader data there is no ID to compare, so the package's own faults are
  // returned as they are.
  if (!meta) return checked;
  const std::vector<std::string> expected{meta->pluginIds.prod, meta->pluginIds.dev};
  if (std::find(expected.begin(), expected.end(), checked->pluginId) == expected.end()) {
    // The mismatch is appended after the package's own faults and is not counted against
    // kMaxListedFaults.
    checked->faults.push_back(
        PackageFault{"PLUGIN_ID_MISMATCH", fmt::format("PUBKEY gives the plug-in ID {}, but this "
                                                       "project's plug-in is {}",
                                                       checked->pluginId, fmt::join(expected, " / "))});
  }
  return checked;
}

std::string packageModeOf(const fs::path& projectDir, const std::string& pluginId) {
  auto meta = generator::loadLoaderMeta(projectDir);
  if (!meta || pluginId.empty()) return "";
  if (pluginId == meta->pluginIds.prod) return "prod";
  // The development key's ID maps to "pre", the same word packageFileName uses for its pre mode.
  if (pluginId == meta->pluginIds.dev) return "pre";
  return "";
}

std::string packageModeLabel(const std::string& mode) {
  if (mode == "prod") return "本番キー";
  if (mode == "pre") return "開発キー";
  return "他のプロジェクトの鍵";
}

std::optional<std::string> staleReason(const fs::path& projectDir, const fs::path& package,
                                       const std::string& sha256) {
  // The record is looked up by the package and its digest, so a package whose bytes changed has no
  // record and counts as stale.
  auto recorded = readBuildRecord(package, sha256);
  if (!recorded) return "作成時の入力の記録がありません";
  auto current = fingerprintBuildInputs(projectDir);
  if (!current) return current.error().text();
  // Returns nothing when no recorded input differs from the current one.
  return firstInputChange(*recorded, *current);
}

sys::Status requireNoFaults(const fs::path& package, const CheckedPackage& checked) {
  if (checked.faults.empty()) return {};
  std::string lines = faultLines(checked.faults, checked.moreFaults);
  // faultLines ends every line with '\n', and faults is not empty here, so this removes exactly
  // the final newline.
  lines.pop_back();
  return sys::fail(fmt::format("パッケージの検証に失敗しました: {}\n{}", sys::utf8Of(package), lines));
}

}  // namespace tavik::plugin
