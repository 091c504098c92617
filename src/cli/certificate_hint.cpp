/*
 * Formats a prompt to open the cyan-styled origin and accept its certificate.
 */
#include "cli/certificate_hint.hpp"

#include <fmt/format.h>

#include "ui/styles.hpp"

namespace tavik::cli {

std::string certificateHint(std::string_view origin) {
  return fmt::format("{} を開いて証明書を承認してください", ui::basic(ui::Basic::kCyan, std::string(origin)));
}

}  // namespace tavik::cli
