#pragma once
// The dev server's self-signed localhost certificate, made by the openssl
// program: .tavik/certs/localhost-key.pem and .tavik/certs/localhost.pem.

#include <filesystem>
#include <string_view>

#include "sys/error.hpp"

namespace tavik::generator {

// The template of the request configuration handed to openssl while it runs.
inline constexpr std::string_view kOpensslRequestTemplate = "openssl.cnf";

// Creates .tavik/certs (0755) and, unless both certificate files exist, runs
// `openssl req -x509 ...` with a temporary openssl.cnf beside them, which is
// removed afterwards whatever happened. Errors: the folder creation, the write
// of openssl.cnf, or openssl not starting / ending with a non-zero status.
sys::Status generateCerts(const std::filesystem::path& projectDir);

// True when the project's certificate file holds a certificate that signed
// itself (as generateCerts makes it), which a browser trusts only once the
// user has accepted it; false when it is missing, unreadable or issued by
// another authority.
bool isCertSelfSigned(const std::filesystem::path& projectDir);

}  // namespace tavik::generator
