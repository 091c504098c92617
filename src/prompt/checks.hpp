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

// A platform address as typed, given as a flag or pasted from the browser:
// trimmed; a leading "http://" or "https://" and anything from the first
// "/", "?" or "#" on are dropped ("https://host:8443/path/" gives
// "host:8443"); what remains must be a host name (dot-separated labels of
// letters, digits and inner hyphens) with an optional port (1-65535), and
// is then completed as completeDomain does. Anything else fails with
// "無効なドメイン: ..." and an example; an empty text with errRequired().
sys::Result<std::string> parseDomain(std::string_view text);

// A plug-in version: "x.y.z" (numbers without leading zeros) with an
// optional pre-release ("-beta.1") and build ("+build.5") part; anything else
// fails with "無効なバージョン: ..." and an example, an empty text with
// errRequired().
sys::Status checkVersion(const std::string& version);

// A homepage address: empty, or an http(s) URL with a host and no blanks;
// anything else fails with "無効なURL: ..." and an example.
sys::Status checkHomepageUrl(const std::string& url);

// Trims spaces, tabs and line breaks at both ends.
std::string trimSpace(std::string_view text);

// A project name becomes a folder name: one that is blank, "." or "..", or
// holds a path separator or a NUL fails with "無効なプロジェクト名: ...".
sys::Status checkProjectName(const std::string& name);

}  // namespace tavik::prompt
