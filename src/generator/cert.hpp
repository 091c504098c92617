#pragma once
// The dev server's localhost certificate: .tavik/certs/localhost-key.pem and
// .tavik/certs/localhost.pem. Self-signed, made by the openssl program (or,
// where there is none, the same way in-process), unless the user has a local
// certificate authority (`tavik trust`), which then issues it.

#include <filesystem>
#include <string>
#include <string_view>

#include "sys/error.hpp"

namespace tavik::generator {

// The template of the request configuration handed to openssl while it runs.
inline constexpr std::string_view kOpensslRequestTemplate = "openssl.cnf";

// The user's local certificate authority: a P-256 key and a self-signed CA
// certificate, valid for kLocalCaDays, that may issue certificates only for
// localhost, 127.0.0.1 and ::1 (critical name constraints, which also leave
// no mail address or URI but under "invalid"; path length 0; key usage
// keyCertSign and cRLSign) and only for TLS servers (extended key usage
// serverAuth). It lives in the user's configuration
// folder (sys::userConfigDir), never in a project.
inline constexpr std::string_view kLocalCaName = "tavik local CA";
inline constexpr int kLocalCaDays = 730;

struct LocalCa {
  std::filesystem::path dir;   // <config>/tavik/ca, 0700
  std::filesystem::path cert;  // ca.pem
  std::filesystem::path key;   // ca-key.pem, 0600
};

// Where the local certificate authority lives (whether or not it exists).
sys::Result<LocalCa> localCaLocation();

// True when both files of the authority exist.
bool hasLocalCa(const LocalCa& ca);

// True when the certificate file holds a certificate for the public half of
// the private key in the key file. The two are replaced one after the other,
// so a run ended between them leaves a new key beside the old certificate:
// whoever uses the pair checks it and makes it anew when this is false.
bool keyMatchesCert(const std::filesystem::path& keyPath, const std::filesystem::path& certPath);

// Makes the authority's key and certificate: the folder 0700, the key 0600
// whatever the umask, each written atomically.
sys::Status createLocalCa(const LocalCa& ca);

// False for an authority made by an earlier release, whose certificate names
// no extended key usage: a copy of its key could issue certificates for mail
// or code signing. It keeps working until it is made anew.
bool isLocalCaLimitedToServers(const LocalCa& ca);

// The authority certificate's expiry, "YYYY-MM-DD HH:MM:SS UTC".
sys::Result<std::string> localCaExpiry(const LocalCa& ca);

// Replaces the project's certificate and key with ones the authority issues:
// a new RSA 2048 key, CN=localhost, the same alternative names, 365 days but
// never beyond the authority's own expiry, the same file modes.
sys::Status issueCertFromLocalCa(const std::filesystem::path& projectDir, const LocalCa& ca);

// True when the project's certificate carries the authority's signature.
bool isCertIssuedBy(const std::filesystem::path& projectDir, const LocalCa& ca);

// Creates .tavik/certs (0755) and, unless both certificate files exist and
// belong together (keyMatchesCert), runs
// `openssl req -x509 ...` with a temporary openssl.cnf beside them, which is
// removed afterwards whatever happened. When no openssl is found on PATH,
// libcrypto makes the same certificate (RSA 2048, SHA-256, CN=localhost, the
// same alternative names, 365 days) and the files get the modes openssl gives
// them (the key 0600, the certificate 0666 as masked by the umask). Errors:
// the folder creation, the write of openssl.cnf or of the files, or openssl
// failing to start / ending with a non-zero status. When the user's local
// certificate authority exists, it issues the missing certificate instead.
sys::Status generateCerts(const std::filesystem::path& projectDir);

// True when the project's certificate file holds a certificate that signed
// itself (as generateCerts makes it), which a browser trusts only once the
// user has accepted it; false when it is missing, unreadable or issued by
// another authority.
bool isCertSelfSigned(const std::filesystem::path& projectDir);
// True when the project's certificate names a local authority of this tool
// (CN=kLocalCaName) as its issuer, whether or not that authority is still
// there.
bool isCertIssuedByLocalCaName(const std::filesystem::path& projectDir);

}  // namespace tavik::generator
