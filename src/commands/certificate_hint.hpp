#pragma once
// The hint that the dev server's self-signed certificate must be accepted in
// the browser before a platform page can load the plug-in from it.

#include <string>
#include <string_view>

namespace tavik::commands {

// "<origin> を開いて証明書を承認してください", the origin in basic cyan.
std::string certificateHint(std::string_view origin);

}  // namespace tavik::commands
