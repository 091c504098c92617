#pragma once
// The output folder dist/ while a build runs. The old folder is moved aside
// (under .tavik/) before the build writes a new one; it is removed only once
// the new package is complete, and put back after any failure or
// interruption, so a failed build never costs the user the packages they had.

#include <filesystem>
#include <string>

#include "sys/error.hpp"

namespace tavik::plugin {

namespace fs = std::filesystem;

struct DistStage {
  explicit DistStage(fs::path projectDir);
  ~DistStage();  // puts the old dist/ back unless commit() was called
  DistStage(const DistStage&) = delete;
  DistStage& operator=(const DistStage&) = delete;

  // Moves dist/ aside and creates an empty dist/plugin. A folder still aside
  // from a build that was killed is put back first (the dist/ that build left
  // is incomplete). Fails without changing anything when dist/ cannot be
  // moved (for example across file systems).
  sys::Status begin();
  // Carries the earlier packages (with their build records) into the new
  // dist/ unless they install under `pluginId`, the new package's: a build
  // replaces only the packages of its own key. A package that cannot be read
  // is kept. Linked where the file system allows, else copied, so the old
  // dist/ stays whole until commit().
  sys::Status keepOtherPackages(const std::string& pluginId);
  // The new dist/ is complete: the old one is removed.
  void commit();

  fs::path projectDir;
  fs::path dist;
  fs::path aside;
  bool movedAside = false;
  bool active = false;
};

}  // namespace tavik::plugin
