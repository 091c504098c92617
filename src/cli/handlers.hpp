#pragma once
// Command handlers. Each receives exactly its inputs: the project root (the
// working directory), its own flag record and, where a flag's absence
// matters, whether it was given. The command table binds them.

#include <filesystem>

#include "cli/command_table.hpp"
#include "cli/flags.hpp"

namespace tavik::cli {

sys::Status runInit(const std::filesystem::path& root, const Args& args, const InitFlags& flags);
sys::Status runDev(const std::filesystem::path& root, const DevFlags& flags);
sys::Status runBuild(const std::filesystem::path& root, const BuildFlags& flags, bool modeGiven);
sys::Status runDeploy(const std::filesystem::path& root, const DeployFlags& flags, bool modeGiven);
sys::Status runConfig(const std::filesystem::path& root);
sys::Status runDoctor(const std::filesystem::path& root);
sys::Status runUpgrade(const std::filesystem::path& root, const UpgradeFlags& flags);

}  // namespace tavik::cli
