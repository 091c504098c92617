#pragma once
// The pieces of `tavik init`: gathering the answers, recognising an existing
// project's framework, checking the project name and the closing summary.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "commands/handlers.hpp"
#include "project/init_answers.hpp"
#include "sys/error.hpp"

namespace tavik::commands {

namespace fs = std::filesystem;

// The answers from the flags, what the current directory already holds
// (package.json, loader metadata, settings, .env) and otherwise the
// questions, in a fixed order. `nameArg` is the project name given as
// positional argument (empty when none). A question's error comes back
// unchanged (Aborted when the user pressed Ctrl+C).
sys::Result<project::InitAnswers> collectAnswers(const fs::path& currentDir, const InitFlags& flags,
                                                 const std::string& nameArg);

// A project name becomes a folder name under the current directory: refuses
// one that is blank, "." or "..", or holds a path separator or a NUL.
sys::Status checkProjectName(const std::string& name);

// The closing summary: plug-in IDs, the certificate note and the next steps.
void printSuccess(const fs::path& projectDir, const project::InitAnswers& answers, bool reinitialised);

}  // namespace tavik::commands
