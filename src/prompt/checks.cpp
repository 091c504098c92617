/*
 * Holds the answer checks and completions that the questions share: required answers, trimming,
 * domain completion and parsing, and the version, homepage URL and project-name checks.
 * parseDomain strips a scheme and any path, validates the host and port with the local helpers,
 * and then hands the address to completeDomain, which appends defaultDomainSuffix to a bare name.
 * The version and URL checks match against function-local static regexes. Apart from
 * errRequired(), every failure message names the refused text.
 */
#include "prompt/checks.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <regex>

#include "build_info.hpp"
#include "sys/host/environment.hpp"

namespace tavik::prompt {

sys::Error errRequired() { return sys::makeError(kRequiredMessage); }

sys::Status required(const std::string& answer) {
  if (answer.empty()) return sys::fail(errRequired());
  return {};
}

// The environment value is trimmed, and one that is blank after trimming leaves the built-in
// suffix in place. All leading dots are stripped from either source, so ".example.com" and
// "example.com" give the same suffix.
std::string defaultDomainSuffix() {
  std::string suffix = kDefaultDomainSuffix;
  if (auto env = sys::environmentValue("TAVIK_DEFAULT_DOMAIN_SUFFIX")) {
    std::string value = trimSpace(*env);
    if (!value.empty()) suffix = value;
  }
  while (!suffix.empty() && suffix.front() == '.') suffix.erase(0, 1);
  return suffix;
}

// Once a non-blank character has been found, find_last_not_of cannot return npos, so the substring
// is always at least one character long.
std::string trimSpace(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return "";
  size_t last = text.find_last_not_of(kSpace);
  return std::string(text.substr(first, last - first + 1));
}

namespace {

// Compares with "localhost" ignoring ASCII case, so "LocalHost" counts; the lengths must match
// exactly.
bool isLocalhost(std::string_view host) {
  constexpr std::string_view kLocalhost = "localhost";
  if (host.size() != kLocalhost.size()) return false;
  for (size_t i = 0; i < host.size(); ++i) {
    char c = host[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kLocalhost[i]) return false;
  }
  return true;
}

}  // namespace

// Example: "  app " gives "app." plus the suffix, while "app.example.org", "host:8443" and
// "LOCALHOST" stay as they are after trimming. An empty text becomes "." plus the suffix, which is
// why callers screen out blanks first.
std::string completeDomain(std::string_view text) {
  std::string domain = trimSpace(text);
  // A host with a port (a local platform, "localhost:8443") or localhost
  // itself is a complete address already.
  const bool complete = domain.find_first_of(".:") != std::string::npos || isLocalhost(domain);
  if (!complete) domain += "." + defaultDomainSuffix();
  return domain;
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLabelChar(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Dot-separated labels of 1 to 63 letters, digits and hyphens, none at
// either end of a label; 253 characters at most.
bool isHostName(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  size_t start = 0;
  while (true) {
    const size_t dot = host.find('.', start);
    // Without a further dot, the rest of the text is the last label. An empty label, from a
    // leading, trailing or doubled dot, is refused below.
    const std::string_view label = host.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
      if (!isLabelChar(c)) return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

bool isPort(std::string_view port) {
  // Allows up to five digits with no leading zero, so "0" and "080" are refused. The length bound
  // keeps stoi inside int range before the 65535 limit is applied.
  if (port.empty() || port.size() > 5 || port.front() == '0') return false;
  for (char c : port) {
    if (!isDigit(c)) return false;
  }
  return std::stoi(std::string(port)) <= 65535;
}

// `prefix` must already be lower case; only `text` is folded.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

sys::Result<std::string> parseDomain(std::string_view text) {
  const std::string trimmed = trimSpace(text);
  if (trimmed.empty()) return sys::fail(errRequired());
  std::string_view address = trimmed;
  for (std::string_view scheme : {"https://", "http://"}) {
    if (startsWithNoCase(address, scheme)) {
      address.remove_prefix(scheme.size());
      break;
    }
  }
  address = address.substr(0, address.find_first_of("/?#"));
  const size_t colon = address.find(':');
  const std::string_view host = address.substr(0, colon);
  const bool valid =
      isHostName(host) && (colon == std::string_view::npos || isPort(address.substr(colon + 1)));
  if (!valid) {
    return sys::fail(fmt::format(
        "無効なドメイン: \"{}\"（ホスト名と、必要ならポートを指定してください。例: example、example.{}、"
        "localhost:8443）",
        trimmed, defaultDomainSuffix()));
  }
  // A bare host such as "app" gains the suffix; an address with a dot or a port comes back as
  // typed.
  return completeDomain(address);
}

sys::Status checkVersion(const std::string& version) {
  if (version.empty()) return sys::fail(errRequired());
  // The static pattern is compiled on the first call only. Number parts reject leading zeros, so
  // "01.2.3" fails while "0.1.0" passes.
  static const std::regex kVersion(
      R"(^(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*))"
      R"((-[0-9A-Za-z-]+(\.[0-9A-Za-z-]+)*)?(\+[0-9A-Za-z-]+(\.[0-9A-Za-z-]+)*)?$)");
  if (std::regex_match(version, kVersion)) return {};
  return sys::fail(fmt::format(
      "無効なバージョン: \"{}\"（x.y.z の形式で指定してください。例: 1.2.3、1.2.3-beta.1）", version));
}

sys::Status checkHomepageUrl(const std::string& url) {
  if (url.empty()) return {};
  // Accepts the scheme in any case and needs at least one host character before a path, query or
  // fragment; the rest may hold anything except white space.
  static const std::regex kUrl(R"(^[hH][tT][tT][pP][sS]?://[^\s/?#]+[^\s]*$)");
  if (std::regex_match(url, kUrl)) return {};
  return sys::fail(
      fmt::format("無効なURL: \"{}\"（http:// または https:// で始まる URL か、空欄にしてください。例: "
                  "https://example.com/plugin）",
                  url));
}

// Only the first reason that applies is reported. Apart from the blank test, the name is checked
// as given, untrimmed.
sys::Status checkProjectName(const std::string& name) {
  const char* why = nullptr;
  if (trimSpace(name).empty()) {
    why = "空の名前は使えません";
  } else if (name == "." || name == "..") {
    why = "\".\" と \"..\" は使えません";
  } else if (name.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
    why = "パス区切り文字 (/ \\) や NUL 文字は使えません";
  }
  if (why == nullptr) return {};
  std::string shown;
  // NUL bytes are shown as the two characters "\0" so that the message stays printable.
  for (char c : name) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
  return sys::fail(fmt::format("無効なプロジェクト名: \"{}\" ({})", shown, why));
}

}  // namespace tavik::prompt
