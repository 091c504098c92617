#pragma once
// Flag settings: filled by the parser before a handler runs, then only read.
// Each command's handler reads its own record.

#include <set>
#include <string>

namespace tavik::cli {

struct InitFlags {
  std::string name, nameJa, nameEn, descriptionJa, descriptionEn, domain, framework, language,
      username, password, packageManager;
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
  std::set<std::string> given;
};

// The process-wide flag settings.
Flags& flags();

}  // namespace tavik::cli
