#pragma once
// The screens a plug-in runs on: the settings' "targets", the loader's record
// of them and the answer of the targets question.

namespace tavik::project {

struct Targets {
  bool desktop = false;  // "desktop"
  bool mobile = false;   // "mobile"

  bool operator==(const Targets&) const = default;
};

}  // namespace tavik::project
