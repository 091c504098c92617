#pragma once
// Flag settings of one run: the parser fills a fresh value, and each
// command's handler receives its own record (commands/handlers.hpp).

#include <set>
#include <string>
#include <string_view>

#include "commands/handlers.hpp"

namespace tavik::app {

struct Flags {
  commands::InitFlags init;
  commands::BuildFlags build;
  commands::DeployFlags deploy;
  commands::DevFlags dev;
  commands::UpgradeFlags upgrade;
  commands::TrustFlags trust;
  bool quiet = false;
  bool json = false;  // --json of build, deploy, doctor and verify
  bool help = false;
  bool version = false;
  // Long names of the flags given on the command line (to tell a flag given
  // with its default value from an absent one).
  std::set<std::string, std::less<>> given;

  // Whether the flag with this long name was on the command line.
  [[nodiscard]] bool wasGiven(std::string_view name) const { return given.count(name) != 0; }
};

}  // namespace tavik::app
