#pragma once
// The stand-in's own certificate authority and its localhost server
// certificate. The CA is kept in the state folder (ca.pem, ca-key.pem with
// mode 0600) and reused on the next start, so a browser or a test that trusts
// it keeps working; the server certificate is made fresh on every start.

#include <filesystem>
#include <memory>
#include <string>

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <tl/expected.hpp>

namespace standin {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

struct ServerIdentity {
  CertPtr cert;  // localhost, 127.0.0.1 and ::1, signed by the CA
  KeyPtr key;
  std::filesystem::path caFile;  // PEM of the CA certificate, to be trusted by clients
};

// Loads or makes the CA in `stateDir` and issues the server certificate;
// otherwise says what failed.
tl::expected<ServerIdentity, std::string> makeServerIdentity(const std::filesystem::path& stateDir);

}  // namespace standin
