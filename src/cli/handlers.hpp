#pragma once
// Command handlers: each takes the positional arguments (flags removed) and
// reads its flag settings from flags().

#include <filesystem>

#include "cli/command_table.hpp"

namespace tavik::cli {

sys::Status runInit(const Args& args);
sys::Status runDev(const Args& args);
sys::Status runBuild(const Args& args);
sys::Status runDeploy(const Args& args);
sys::Status runConfig(const std::filesystem::path& root);
sys::Status runDoctor(const Args& args);
sys::Status runUpgrade(const Args& args);

// The error of a command whose work has not been built yet.
sys::Error notImplemented(const std::string& command);

}  // namespace tavik::cli
