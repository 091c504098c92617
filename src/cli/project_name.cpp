#include <fmt/format.h>

#include "cli/init.hpp"
#include "prompt/checks.hpp"

namespace tavik::cli {

sys::Status checkProjectName(const std::string& name) {
  const char* why = nullptr;
  if (prompt::trimSpace(name).empty()) {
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

}  // namespace tavik::cli
