#pragma once
// The checks and completions shared by every question.

#include <string>
#include <string_view>

#include "sys/error.hpp"

namespace tavik::prompt {

// The required-answer error: "入力必須です".
sys::Error errRequired();
inline constexpr const char* kRequiredMessage = "入力必須です";
// Fails with errRequired() when the answer is empty.
sys::Status required(const std::string& answer);

// The platform's hosting domain added to bare subdomains: the environment
// variable TAVIK_DEFAULT_DOMAIN_SUFFIX when set and not empty, else the value
// fixed at build time. Never starts with a dot.
std::string defaultDomainSuffix();

// Trims surrounding white space; a bare sub-domain (no dot, no port, not
// localhost) gets "." and the default hosting domain suffix appended.
std::string completeDomain(std::string_view text);

// Trims spaces, tabs and line breaks at both ends.
std::string trimSpace(std::string_view text);

// A project name becomes a folder name: one that is blank, "." or "..", or
// holds a path separator or a NUL fails with "無効なプロジェクト名: ...".
sys::Status checkProjectName(const std::string& name);

}  // namespace tavik::prompt
