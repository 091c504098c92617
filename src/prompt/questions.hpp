#pragma once
// Every question the tool asks. Each runs one terminal form and returns the
// form's error unchanged (ErrorKind::Aborted when the user pressed Ctrl+C,
// ErrorKind::NotATerminal without a terminal) and no answer when it fails.

#include <optional>
#include <string>
#include <vector>

#include "project/framework.hpp"
#include "project/package_manager.hpp"
#include "prompt/answers.hpp"
#include "sys/error.hpp"

namespace tavik::prompt {

// Project questions.
sys::Result<bool> AskCreateDir();
// The three name questions show the default as placeholder; an empty answer
// takes the default, and is refused with "入力必須です" when there is none.
sys::Result<std::string> AskProjectName(const std::string& defaultName);
sys::Result<std::string> AskPluginNameJa(const std::string& defaultName);
sys::Result<std::string> AskPluginNameEn(const std::string& defaultName);
// An empty answer gives the default (which may be empty).
sys::Result<std::string> AskDescriptionJa(const std::string& defaultText);
sys::Result<std::string> AskDescriptionEn(const std::string& defaultText);
// The completed domain; an empty answer keeps the current one (completed), or
// gives an empty text when there is none.
sys::Result<std::string> AskDomain(const std::string& current);
// All four frameworks but the excluded one (none excludes none).
sys::Result<project::Framework> AskFrameworkExcept(std::optional<project::Framework> excluded);
sys::Result<project::Language> AskLanguage();
sys::Result<std::string> AskUsername();
sys::Result<std::string> AskPassword();
sys::Result<project::PackageManager> AskPackageManager();
// At least one of the two must be marked.
sys::Result<Targets> AskTargets(bool desktop, bool mobile);

// Deployment questions.
sys::Result<ProdEnvironment> AskProdEnvironment();
sys::Result<ZipFileChoice> AskZipFile(const std::vector<std::string>& files);
sys::Result<DeployTargetChoice> AskDeployTargets(const std::vector<DeployTarget>& targets);
sys::Result<bool> AskConfirm(const std::string& title, bool defaultAnswer);

}  // namespace tavik::prompt
