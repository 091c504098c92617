#include "commands/certificate_hint.hpp"

#include <fmt/format.h>

#include "ui/styles.hpp"

namespace tavik::commands {

std::string certificateHint(std::string_view origin) {
  return fmt::format("{} を開いて証明書を承認してください", ui::basic(ui::Basic::kCyan, std::string(origin)));
}

}  // namespace tavik::commands
