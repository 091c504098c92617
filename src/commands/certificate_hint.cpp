#include "commands/certificate_hint.hpp"

#include <fmt/format.h>

#include "generator/cert.hpp"
#include "ui/styles.hpp"

namespace tavik::commands {

std::string certificateHint(std::string_view origin) {
  return fmt::format("{} を開いて証明書を承認してください", ui::basic(ui::Basic::kCyan, std::string(origin)));
}

std::string certificateTrustedLine() {
  return ui::basic(ui::Basic::kGreen, "✓") +
         " 証明書はローカル認証局 (tavik trust) が発行したため、ブラウザで信頼されます";
}

bool issuedByLocalCa(const std::filesystem::path& projectDir) {
  auto ca = generator::localCaLocation();
  return ca && generator::hasLocalCa(*ca) && generator::isCertIssuedBy(projectDir, *ca);
}

}  // namespace tavik::commands
