/*
 * Runs the upload and then the import, each through the caller's step runner, and wraps a failure
 * in the prefix of its step so that failedStep can tell which step failed.
 */
#include "nimbase/install.hpp"

#include <string>

#include "sys/try.hpp"

namespace tavik::nimbase {

sys::Result<PluginImportResult> install(Client& client, const std::filesystem::path& package,
                                        const StepRunner& runStep) {
  auto run = [&](InstallStep step, const std::function<sys::Status()>& work) {
    return runStep ? runStep(step, work) : work();
  };

  // The upload's work fills this key and the import's work reads it, so the import has to run
  // second.
  std::string fileKey;
  auto uploaded = run(InstallStep::kUpload, [&]() -> sys::Status {
    TAVIK_TRY_ASSIGN(fileKey, uploadFile(client, package));
    return {};
  });
  if (!uploaded) return sys::wrap(kUploadFailed, uploaded.error());

  PluginImportResult result;
  auto imported = run(InstallStep::kImport, [&]() -> sys::Status {
    TAVIK_TRY_ASSIGN(result, importPlugin(client, fileKey));
    return {};
  });
  if (!imported) return sys::wrap(kImportFailed, imported.error());
  return result;
}

InstallStep failedStep(const sys::Error& installError) {
  // Only a message exactly equal to kUploadFailed maps to the upload; every other message maps to
  // the import.
  return installError.message == kUploadFailed ? InstallStep::kUpload : InstallStep::kImport;
}

}  // namespace tavik::nimbase
