#include "plugin/dist_stage.hpp"

#include <random>
#include <string>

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
