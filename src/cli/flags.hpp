#pragma once
// Flag settings of one run: the parser fills a fresh value, and each
// command's handler receives its own record.

#include <set>
#include <string>
#include <string_view>

namespace tavik::cli {

struct InitFlags {
  std::string name, nameJa, nameEn, descriptionJa, descriptionEn, domain, framework, language, username,
      password, packageManager;
  bool createDir = false, noCreateDir = false, desktop = false, mobile = false;
};

struct BuildFlags {
  std::string mode = "prod";
  bool skipVersion = false;
};

struct DeployFlags {
  std::string file;
  bool all = false, force = false;
  std::string mode = "prod";
};

struct DevFlags {
  bool skipDeploy = false, noBrowser = false, force = false;
};

struct UpgradeFlags {
  bool force = false;
};

struct Flags {
  InitFlags init;
  BuildFlags build;
  DeployFlags deploy;
  DevFlags dev;
  UpgradeFlags upgrade;
  bool quiet = false;
  bool help = false;
  bool version = false;
  // Long names of the flags given on the command line (to tell a flag given
  // with its default value from an absent one).
  std::set<std::string, std::less<>> given;

  // Whether the flag with this long name was on the command line.
  [[nodiscard]] bool wasGiven(std::string_view name) const { return given.count(name) != 0; }
};

}  // namespace tavik::cli
