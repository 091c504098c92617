#include "commands/certificate_hint.hpp"

#include <fmt/format.h>

#include "generator/cert.hpp"
#include "project/paths.hpp"
#include "sys/files/files.hpp"
#include "ui/styles.hpp"

namespace tavik::commands {

std::string certificateHint(std::string_view origin) {
  return fmt::format("{} を実行してください（または {} を開いて証明書を承認してください）",
                     ui::basic(ui::Basic::kCyan, "tavik trust"),
                     ui::basic(ui::Basic::kCyan, std::string(origin)));
}

std::string certificateOrphanedLine() {
  return ui::basic(ui::Basic::kYellow, "⚠") +
         " 証明書を発行したローカル認証局が削除されたため、ブラウザで信頼されません。"
         "tavik trust を実行して発行し直してください";
}

std::string certificateTrustedLine() {
  return ui::basic(ui::Basic::kGreen, "✓") +
         " 証明書はローカル認証局 (tavik trust) が発行したため、ブラウザで信頼されます";
}

bool issuedByLocalCa(const std::filesystem::path& projectDir) {
  auto ca = generator::localCaLocation();
  return ca && generator::hasLocalCa(*ca) && generator::isCertIssuedBy(projectDir, *ca);
}

bool certificateOrphaned(const std::filesystem::path& projectDir) {
  // Only a certificate that can be read tells who issued it.
  auto text = sys::readFile(projectDir / project::kCertFile, sys::kMaxProjectFileBytes);
  if (!text || text->find("-----BEGIN CERTIFICATE-----") == std::string::npos) return false;
  // Only one that names this tool's local authority: a certificate from
  // another authority of the user's (mkcert, a company's) is theirs to manage.
  return !generator::isCertSelfSigned(projectDir) && generator::isCertIssuedByLocalCaName(projectDir) &&
         !issuedByLocalCa(projectDir);
}

}  // namespace tavik::commands
