#pragma once
// Command handlers and their flag records. Each handler receives exactly its
// inputs: the project root (the working directory) and its own flag record,
// where a flag whose absence matters is an optional. The command table binds
// them.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sys/error.hpp"

namespace tavik::commands {

struct InitFlags {
  std::string name, nameJa, nameEn, descriptionJa, descriptionEn, domain, framework, language, username,
      password, packageManager;
  bool createDir = false, noCreateDir = false, desktop = false, mobile = false;
};

// The build mode that --mode names when it is not given and nothing is asked.
inline constexpr const char* kDefaultBuildMode = "prod";

struct BuildFlags {
  std::optional<std::string> mode;  // --mode; asked when absent
  bool skipVersion = false;
  bool skipTypecheck = false;  // --skip-typecheck: no `typecheck` script run beside Vite
};

struct DeployFlags {
  std::string file;
  bool all = false, force = false;
  bool dryRun = false;              // --dry-run: say what would go where, change nothing
  std::optional<std::string> mode;  // --mode; asked when absent unless forced
  bool skipTypecheck = false;       // as for build
};

struct DevFlags {
  bool skipDeploy = false, noBrowser = false, force = false;
  // --hmr; absent: the project's setting (dev.hmr of .tavik/config.json)
  std::optional<bool> hmr;
};

struct UpgradeFlags {
  bool force = false;
};

struct TrustFlags {
  bool uninstall = false, status = false, system = false;
};

sys::Status runInit(const std::filesystem::path& root, const std::vector<std::string>& args,
                    const InitFlags& flags);
sys::Status runDev(const std::filesystem::path& root, const DevFlags& flags);
// `json`: the outcome as one JSON document on standard output (--json).
sys::Status runBuild(const std::filesystem::path& root, const BuildFlags& flags, bool json);
sys::Status runDeploy(const std::filesystem::path& root, const DeployFlags& flags, bool json);
sys::Status runConfig(const std::filesystem::path& root);
sys::Status runDoctor(const std::filesystem::path& root, bool json);
sys::Status runUpgrade(const std::filesystem::path& root, const UpgradeFlags& flags);
sys::Status runTrust(const std::filesystem::path& root, const TrustFlags& flags);
sys::Status runVerify(const std::filesystem::path& root, const std::vector<std::string>& args, bool json);

}  // namespace tavik::commands
