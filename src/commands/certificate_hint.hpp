#pragma once
// The hint that the dev server's self-signed certificate must be accepted in
// the browser before a platform page can load the plug-in from it, and the
// line that says it need not be: the user's local certificate authority
// (`tavik trust`) issued it.

#include <filesystem>
#include <string>
#include <string_view>

namespace tavik::commands {

// "<origin> を開いて証明書を承認してください", the origin in basic cyan.
std::string certificateHint(std::string_view origin);

// "✓ 証明書はローカル認証局 (tavik trust) が発行したため、ブラウザで信頼されます",
// the mark in green.
std::string certificateTrustedLine();

// True when the project's dev certificate was issued by the user's local
// certificate authority, which exists.
bool issuedByLocalCa(const std::filesystem::path& projectDir);

}  // namespace tavik::commands
