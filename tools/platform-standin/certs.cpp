/*
 * Loads or creates a P-256 certificate authority in the state folder and signs a fresh localhost
 * server certificate with it on every call. newCert builds both kinds, differing in issuer,
 * signing key and extensions; writePem stores the CA's certificate and key, and loadCa reuses them
 * only while they parse, match and have not expired.
 */
#include "certs.hpp"

#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

namespace standin {
namespace {

KeyPtr newKey() { return KeyPtr(EVP_EC_gen("P-256"), EVP_PKEY_free); }

// The context names both issuer and subject because the key-identifier extensions are computed
// from them: "hash" from the subject's key, "keyid:always" from the issuer's.
bool addExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// 127 random bits with any top bit give a positive serial below 2^127, well inside the 20 octets a
// serial may take.
bool randomSerial(X509* cert) {
  std::unique_ptr<BIGNUM, decltype(&BN_free)> bn(BN_new(), BN_free);
  if (!bn || BN_rand(bn.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1) return false;
  return BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert)) != nullptr;
}

// A certificate for `key` named `commonName`, valid from an hour ago for
// `days`; self-signed when issuer is null.
CertPtr newCert(EVP_PKEY* key, const char* commonName, long days, X509* issuer, EVP_PKEY* issuerKey,
                bool isCa) {
  CertPtr cert(X509_new(), X509_free);
  // Version value 2 means an X.509 v3 certificate, which the extensions added below require.
  if (!cert || X509_set_version(cert.get(), 2) != 1 || !randomSerial(cert.get())) return {nullptr, X509_free};
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  // Validity runs in seconds: 30 days is 30 × 24 × 3600 = 2,592,000 s past now.
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("platform-standin"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1,
                             -1, 0);
  X509* signer = issuer != nullptr ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  bool ok = addExt(cert.get(), signer, NID_subject_key_identifier, "hash");
  // pathlen:0 lets the CA sign end-entity certificates only, never another CA.
  if (isCa) {
    ok = ok && addExt(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0") &&
         addExt(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    ok = ok && addExt(cert.get(), signer, NID_authority_key_identifier, "keyid:always") &&
         addExt(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
         addExt(cert.get(), signer, NID_key_usage, "critical,digitalSignature") &&
         addExt(cert.get(), signer, NID_ext_key_usage, "serverAuth") &&
         addExt(cert.get(), signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
  }
  // With no issuer key the certificate signs itself with its own key, as the CA does.
  if (!ok || X509_sign(cert.get(), issuerKey != nullptr ? issuerKey : key, EVP_sha256()) == 0) {
    return {nullptr, X509_free};
  }
  return cert;
}

bool writePem(const std::filesystem::path& path, mode_t mode, X509* cert, EVP_PKEY* key) {
  // The mode applies only when open creates the file; an existing file keeps its permissions,
  // which is why the CA key is removed before it is written.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  // Once fdopen succeeds the stream owns fd and fclose below closes it; on failure here it must be
  // closed by hand.
  FILE* f = fdopen(fd, "w");
  if (f == nullptr) {
    ::close(fd);
    return false;
  }
  bool ok = cert != nullptr ? PEM_write_X509(f, cert) == 1
                            : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  // Flush and close results are folded in so a full disk is reported, not only a failed PEM
  // encode.
  ok = (fflush(f) == 0) && ok;
  ok = (fclose(f) == 0) && ok;
  return ok;
}

bool loadCa(const std::filesystem::path& certPath, const std::filesystem::path& keyPath, CertPtr& cert,
            KeyPtr& key) {
  FILE* cf = std::fopen(certPath.c_str(), "r");
  if (cf == nullptr) return false;
  cert.reset(PEM_read_X509(cf, nullptr, nullptr, nullptr));
  (void)std::fclose(cf);  // only read from
  FILE* kf = std::fopen(keyPath.c_str(), "r");
  if (kf == nullptr) return false;
  key.reset(PEM_read_PrivateKey(kf, nullptr, nullptr, nullptr));
  (void)std::fclose(kf);
  // A missing or unreadable file, a key not matching the certificate, or a CA past its end date
  // makes the caller create a new CA and overwrite both files.
  return cert && key && X509_check_private_key(cert.get(), key.get()) == 1 &&
         X509_cmp_time(X509_get0_notAfter(cert.get()), nullptr) > 0;
}

}  // namespace

tl::expected<ServerIdentity, std::string> makeServerIdentity(const std::filesystem::path& stateDir) {
  using Failure = tl::unexpected<std::string>;
  std::filesystem::path caCertPath = stateDir / "ca.pem";
  std::filesystem::path caKeyPath = stateDir / "ca-key.pem";
  CertPtr caCert(nullptr, X509_free);
  KeyPtr caKey(nullptr, EVP_PKEY_free);
  if (!loadCa(caCertPath, caKeyPath, caCert, caKey)) {
    caKey = newKey();
    if (!caKey) return Failure("CA key could not be generated");
    caCert = newCert(caKey.get(), "platform-standin local CA", 3650, nullptr, nullptr, true);
    if (!caCert) return Failure("CA certificate could not be made");
    std::error_code ec;
    std::filesystem::remove(caKeyPath, ec);
    if (!writePem(caKeyPath, 0600, nullptr, caKey.get()) ||
        !writePem(caCertPath, 0644, caCert.get(), nullptr)) {
      return Failure("CA files could not be written to " + stateDir.string());
    }
  }
  KeyPtr key = newKey();
  if (!key) return Failure("server key could not be generated");
  CertPtr cert = newCert(key.get(), "localhost", 30, caCert.get(), caKey.get(), false);
  if (!cert) return Failure("server certificate could not be made");
  return ServerIdentity{std::move(cert), std::move(key), caCertPath};
}

}  // namespace standin
