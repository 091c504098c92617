#pragma once
// The stand-in's own certificate authority and its localhost server
// certificate. The CA is kept in the state folder (ca.pem, ca-key.pem with
// mode 0600) and reused on the next start, so a browser or a test that trusts
// it keeps working; the server certificate is made fresh on every start.

#include <filesystem>
#include <string>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace standin {

struct ServerIdentity {
  X509* cert = nullptr;      // localhost, 127.0.0.1 and ::1, signed by the CA
  EVP_PKEY* key = nullptr;
  std::filesystem::path caFile;  // PEM of the CA certificate, to be trusted by clients
  ServerIdentity() = default;
  ServerIdentity(const ServerIdentity&) = delete;
  ServerIdentity& operator=(const ServerIdentity&) = delete;
  ~ServerIdentity();
};

// Loads or makes the CA in `stateDir` and issues the server certificate.
// Returns an empty text on success, otherwise what failed.
std::string makeServerIdentity(const std::filesystem::path& stateDir, ServerIdentity& out);

}  // namespace standin
