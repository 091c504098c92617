#include "prompt/checks.hpp"

#include <cstdlib>

#include "build_info.hpp"

namespace tavik::prompt {

sys::Error ErrRequired() { return sys::makeError(kRequiredMessage); }

sys::Status Required(const std::string& answer) {
  if (answer.empty()) return sys::fail(ErrRequired());
  return {};
}

std::string DefaultDomainSuffix() {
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

std::string CompleteDomain(std::string_view text) {
  std::string domain = trimSpace(text);
  if (domain.find('.') == std::string::npos) domain += "." + DefaultDomainSuffix();
  return domain;
}

}  // namespace tavik::prompt
