#pragma once
// The dev server's self-signed localhost certificate, made by the openssl
// program (or, where there is none, the same way in-process):
// .tavik/certs/localhost-key.pem and .tavik/certs/localhost.pem.

#include <filesystem>
#include <string_view>

#include "sys/error.hpp"

namespace tavik::generator {

// The template of the request configuration handed to openssl while it runs.
inline constexpr std::string_view kOpensslRequestTemplate = "openssl.cnf";

// Creates .tavik/certs (0755) and, unless both certificate files exist, runs
// `openssl req -x509 ...` with a temporary openssl.cnf beside them, which is
// removed afterwards whatever happened. When no openssl is found on PATH,
// libcrypto makes the same certificate (RSA 2048, SHA-256, CN=localhost, the
// same alternative names, 365 days) and the files get the modes openssl gives
// them (the key 0600, the certificate 0666 as masked by the umask). Errors:
// the folder creation, the write of openssl.cnf or of the files, or openssl
// failing to start / ending with a non-zero status.
sys::Status generateCerts(const std::filesystem::path& projectDir);

// True when the project's certificate file holds a certificate that signed
// itself (as generateCerts makes it), which a browser trusts only once the
// user has accepted it; false when it is missing, unreadable or issued by
// another authority.
bool isCertSelfSigned(const std::filesystem::path& projectDir);

}  // namespace tavik::generator
