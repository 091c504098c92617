#include "plugin/verify.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "generator/loader_meta.hpp"
#include "plugin/package_name.hpp"
#include "sys/host/wide.hpp"

namespace tavik::plugin {

namespace fs = std::filesystem;

sys::Result<CheckedPackage> verifyPackage(const fs::path& projectDir, const fs::path& package) {
  auto checked = checkPackageFile(package);
  if (!checked) return sys::wrap("パッケージを読み込めません", checked.error());
  if (checked->pluginId.empty()) return checked;
  auto meta = generator::loadLoaderMeta(projectDir);
  if (!meta) return checked;
  const std::string mode = packageFileMode(sys::utf8Of(package.filename()));
  std::vector<std::string> expected;
  if (mode != "pre") expected.push_back(meta->pluginIds.prod);
  if (mode != "prod") expected.push_back(meta->pluginIds.dev);
  if (std::find(expected.begin(), expected.end(), checked->pluginId) == expected.end()) {
    checked->faults.push_back(PackageFault{
        "PLUGIN_ID_MISMATCH",
        fmt::format("PUBKEY gives the plug-in ID {}, but this project's {} is {}", checked->pluginId,
                    expected.size() == 1 ? (mode == "pre" ? "preview plug-in" : "plug-in") : "plug-in",
                    fmt::join(expected, " / "))});
  }
  return checked;
}

sys::Status requireNoFaults(const fs::path& package, const CheckedPackage& checked) {
  if (checked.faults.empty()) return {};
  std::string lines = faultLines(checked.faults);
  lines.pop_back();
  return sys::fail(fmt::format("パッケージの検証に失敗しました: {}\n{}", sys::utf8Of(package), lines));
}

}  // namespace tavik::plugin
