#include "plugin/dist_stage.hpp"

#include <random>
#include <string>

#include "plugin/build_inputs.hpp"
#include "plugin/package_check.hpp"
#include "project/paths.hpp"
#include "sys/files/file_status.hpp"
#include "sys/files/files.hpp"
#include "sys/host/wide.hpp"
#include "sys/try.hpp"

namespace tavik::plugin {
namespace {

bool present(const fs::path& path) { return sys::linkStatus(path).has_value(); }

sys::Status removeAll(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) return sys::fail("unlinkat " + sys::utf8Of(path) + ": " + ec.message());
  return {};
}

// Folders left by a commit that was cut short.
void removeDiscarded(const fs::path& projectDir) {
  const fs::path prefix = projectDir / project::kDistDiscardedPrefix;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(prefix.parent_path(), ec)) {
    if (sys::utf8Of(entry.path().filename()).rfind(sys::utf8Of(prefix.filename()), 0) == 0) {
      std::error_code ignored;
      fs::remove_all(entry.path(), ignored);
    }
  }
}

// A hard link where possible; a copy otherwise (a file system without links).
sys::Status linkOrCopy(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_hard_link(from, to, ec);
  if (!ec) return {};
  ec.clear();
  fs::copy_file(from, to, ec);
  if (ec) return sys::fail("copy " + sys::utf8Of(from) + " " + sys::utf8Of(to) + ": " + ec.message());
  return {};
}

}  // namespace

DistStage::DistStage(fs::path root)
    : projectDir(std::move(root)),
      dist(projectDir / project::kDistDir),
      aside(projectDir / project::kDistAsideDir) {}

DistStage::~DistStage() {
  if (!active) return;
  // Undo: the new, incomplete dist/ goes, the old one comes back.
  std::error_code ec;
  fs::remove_all(dist, ec);
  // Nothing more can be done here when this fails: the old dist/ then stays
  // aside under .tavik/, where the next build finds it again.
  if (movedAside) (void)sys::renamePath(aside, dist);
}

sys::Status DistStage::begin() {
  removeDiscarded(projectDir);
  if (present(aside)) {
    TAVIK_TRY(removeAll(dist));
    TAVIK_TRY(sys::renamePath(aside, dist));
  }
  if (present(dist)) {
    TAVIK_TRY(sys::makeDirs(aside.parent_path()));
    TAVIK_TRY(sys::renamePath(dist, aside));
    movedAside = true;
  }
  active = true;
  return sys::makeDirs(dist / "plugin");
}

sys::Status DistStage::keepOtherPackages(const std::string& pluginId) {
  if (!movedAside) return {};
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(aside, ec)) {
    const fs::path& old = entry.path();
    const std::string name = sys::utf8Of(old.filename());
    std::error_code typeError;
    if (!name.ends_with(".zip") || entry.symlink_status(typeError).type() != fs::file_type::regular) continue;
    const fs::path kept = dist / old.filename();
    if (present(kept)) continue;  // the new package has this name
    auto checked = checkPackageFile(old);
    if (checked && !checked->pluginId.empty() && checked->pluginId == pluginId) continue;
    TAVIK_TRY(linkOrCopy(old, kept));
    const fs::path record = buildRecordPath(old);
    if (sys::linkStatus(record) && !present(buildRecordPath(kept))) {
      TAVIK_TRY(linkOrCopy(record, buildRecordPath(kept)));
    }
  }
  if (ec) return sys::fail("open " + sys::utf8Of(aside) + ": " + ec.message());
  return {};
}

void DistStage::commit() {
  if (!active) return;
  active = false;
  if (!movedAside) return;
  // Renamed first, so that a build killed while the old folder is removed
  // does not take it for one to put back.
  static thread_local std::mt19937_64 gen{std::random_device{}()};
  const fs::path discarded =
      projectDir / (std::string(project::kDistDiscardedPrefix) + std::to_string(gen() % 1000000000));
  std::error_code ec;
  fs::remove_all(sys::renamePath(aside, discarded) ? discarded : aside, ec);
}

}  // namespace tavik::plugin
