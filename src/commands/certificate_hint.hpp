#pragma once
// The hint that the dev server's self-signed certificate must be accepted in
// the browser before a platform page can load the plug-in from it, and the
// line that says it need not be: the user's local certificate authority
// (`tavik trust`) issued it.

#include <filesystem>
#include <string>
#include <string_view>

namespace tavik::commands {

// "tavik trust を実行してください（または <origin> を開いて証明書を承認してください）",
// the command and the origin in basic cyan: the lasting way first, the
// by-hand way second.
std::string certificateHint(std::string_view origin);

// The line for a certificate issued by a local certificate authority that is
// gone (`tavik trust --uninstall`): browsers no longer trust it, and what to
// run. The mark in yellow.
std::string certificateOrphanedLine();

// "✓ 証明書はローカル認証局 (tavik trust) が発行したため、ブラウザで信頼されます",
// the mark in green.
std::string certificateTrustedLine();

// True when the project's dev certificate was issued by the user's local
// certificate authority, which exists.
bool issuedByLocalCa(const std::filesystem::path& projectDir);

// True when the project's dev certificate is neither self-signed nor issued
// by a local certificate authority that still exists: it chains to nothing
// the browsers trust.
bool certificateOrphaned(const std::filesystem::path& projectDir);

}  // namespace tavik::commands
