#pragma once
// Every question the tool asks. Each runs one terminal form and returns the
// form's error unchanged (ErrorKind::kAborted when the user pressed Ctrl+C,
// ErrorKind::kNotATerminal without a terminal) and no answer when it fails.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "project/framework.hpp"
#include "project/package_manager.hpp"
#include "project/targets.hpp"
#include "prompt/answers.hpp"
#include "sys/error.hpp"

namespace tavik::prompt {

// Project questions.
sys::Result<bool> askCreateDir();
// The three name questions show the default as placeholder; an empty answer
// takes the default, and is refused with "入力必須です" when there is none.
sys::Result<std::string> askProjectName(const std::string& defaultName);
sys::Result<std::string> askPluginNameJa(const std::string& defaultName);
sys::Result<std::string> askPluginNameEn(const std::string& defaultName);
// An empty answer gives the default (which may be empty).
sys::Result<std::string> askDescriptionJa(const std::string& defaultText);
sys::Result<std::string> askDescriptionEn(const std::string& defaultText);
// The completed domain; an empty answer keeps the current one (completed), or
// gives an empty text when there is none.
sys::Result<std::string> askDomain(const std::string& current);
// All four frameworks but the excluded one (none excludes none).
sys::Result<project::Framework> askFrameworkExcept(std::optional<project::Framework> excluded);
sys::Result<project::Language> askLanguage();
sys::Result<std::string> askUsername();
sys::Result<std::string> askPassword();
// Asked when no credential store could take a password: keep it in the
// project's `file` (.env, or .env.local when git tracks .env) instead? The
// answer starts on "no".
sys::Result<bool> askKeepPasswordInDotenv(std::string_view file);
sys::Result<project::PackageManager> askPackageManager();
// At least one of the two must be marked.
sys::Result<project::Targets> askTargets(bool desktop, bool mobile);

// Deployment questions.
sys::Result<ProdEnvironment> askProdEnvironment();
// Each file is shown by its label when `labels` gives one (same order).
sys::Result<ZipFileChoice> askZipFile(const std::vector<std::string>& files,
                                      const std::vector<std::string>& labels = {});
sys::Result<DeployTargetChoice> askDeployTargets(const std::vector<DeployTarget>& targets);
sys::Result<bool> askConfirm(const std::string& title, bool defaultAnswer);

}  // namespace tavik::prompt
