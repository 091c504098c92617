#pragma once
// Installing a plug-in package into one environment: the upload, then the
// import of the file key it returned. Every command that installs a package
// goes through here; each shows the two steps its own way.

#include <filesystem>
#include <functional>

#include "nimbase/client.hpp"
#include "sys/error.hpp"

namespace tavik::nimbase {

enum class InstallStep { kUpload, kImport };

// The prefix an install's failure carries, naming the step that failed.
inline constexpr const char* kUploadFailed = "アップロードエラー";
inline constexpr const char* kImportFailed = "インポートエラー";

// Runs the work of one step the way the caller shows it (a spinner, a line
// per step) and returns what the work returned, unwrapped.
using StepRunner = std::function<sys::Status(InstallStep, const std::function<sys::Status()>&)>;

// Uploads the package and imports it. Each step runs through `runStep` (when
// empty, directly); the import is not tried after a failed upload. A failure
// is wrapped with kUploadFailed or kImportFailed.
sys::Result<PluginImportResult> install(Client& client, const std::filesystem::path& package,
                                        const StepRunner& runStep = {});

// The step whose failure an error of install() reports.
InstallStep failedStep(const sys::Error& installError);

}  // namespace tavik::nimbase
