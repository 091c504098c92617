#include "prompt/checks.hpp"

#include <fmt/format.h>

#include <cstdlib>

#include "build_info.hpp"

namespace tavik::prompt {

sys::Error errRequired() { return sys::makeError(kRequiredMessage); }

sys::Status required(const std::string& answer) {
  if (answer.empty()) return sys::fail(errRequired());
  return {};
}

std::string defaultDomainSuffix() {
  std::string suffix = kDefaultDomainSuffix;
  if (const char* env = std::getenv("TAVIK_DEFAULT_DOMAIN_SUFFIX"); env != nullptr) {
    std::string value = trimSpace(env);
    if (!value.empty()) suffix = value;
  }
  while (!suffix.empty() && suffix.front() == '.') suffix.erase(0, 1);
  return suffix;
}

std::string trimSpace(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return "";
  size_t last = text.find_last_not_of(kSpace);
  return std::string(text.substr(first, last - first + 1));
}

namespace {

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

std::string completeDomain(std::string_view text) {
  std::string domain = trimSpace(text);
  // A host with a port (a local platform, "localhost:8443") or localhost
  // itself is a complete address already.
  const bool complete = domain.find_first_of(".:") != std::string::npos || isLocalhost(domain);
  if (!complete) domain += "." + defaultDomainSuffix();
  return domain;
}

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
  for (char c : name) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
  return sys::fail(fmt::format("無効なプロジェクト名: \"{}\" ({})", shown, why));
}

}  // namespace tavik::prompt
