/*
 * Finds the port of the development origin. When something already listens on it, builds an error
 * that names the port, the process holding it when one is found, and a hint to free it.
 */
#include "dev/dev_port.hpp"

#include <charconv>

#include <fmt/format.h>

#include "sys/host/listen_port.hpp"

namespace tavik::dev {
namespace {

// The port of an origin such as "https://localhost:3000"; the scheme's
// default when it names none.
int originPort(std::string_view origin) {
  const auto colon = origin.rfind(':');
  int port = 0;
  if (colon != std::string_view::npos && colon + 1 < origin.size()) {
    const auto digits = origin.substr(colon + 1);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // Only an all-digit tail counts: "3000/" fails the end check and falls back to the scheme's
    // default.
    if (ec == std::errc() && end == digits.data() + digits.size()) return port;
  }
  // Any origin not starting with "http:" gets 443.
  return origin.starts_with("http:") ? 80 : 443;
}

}  // namespace

sys::Status checkDevServerPort(std::string_view origin) {
  const int port = originPort(origin);
  if (!sys::portInUse(port)) return {};
  std::string text = fmt::format("ポート {} は別のプロセスが使用しています", port);
  if (auto holder = sys::findPortHolder(port)) {
    text += fmt::format(" ({}, PID {})", holder->name, holder->pid);
  }
  return sys::fail(sys::withHint(
      sys::makeError(text), fmt::format("開発用ローダーは {} から読み込むため、ほかのポートでは動きません。"
                                        "そのプロセスを終了してから、もう一度 tavik dev を実行してください",
                                        origin)));
}

}  // namespace tavik::dev
