/*
 * Makes and checks the dev server's localhost key and certificate with OpenSSL's libcrypto, and
 * manages the user's local certificate authority. generateCerts keeps a pair that already matches.
 * Otherwise it has the local CA issue a new pair, or runs the openssl program, or, when that
 * program is not on PATH, builds the same self-signed certificate in-process. makeCertificate is
 * the one builder behind the self-signed, CA and issued certificates, and writeKeyAndCert stores
 * each pair it makes, key first. keyMatchesCert, isLocalCaLimitedToServers and isCertIssuedBy
 * clear OpenSSL's error queue, so a failed check leaves no stale reason for a later opensslError.
 */
#include "generator/cert.hpp"

#include <cstdio>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <memory>
#include <system_error>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "generator/template.hpp"
#include "project/paths.hpp"
#include "sys/files/config_dir.hpp"
#include "sys/files/files.hpp"
#include "sys/host/wide.hpp"
#include "sys/process/process.hpp"
#include "sys/try.hpp"

namespace tavik::generator {
namespace {

// Adapts an OpenSSL free function into a unique_ptr deleter, so Owned<T, Free> releases each
// object on every early return; unique_ptr never calls it for a null pointer.
template <typename T, void (*Free)(T*)>
struct Freer {
  void operator()(T* p) const { Free(p); }
};
template <typename T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, Freer<T, Free>>;

// Reports the newest queued OpenSSL error and then empties the queue, so a later failure is not
// given this reason. With an empty queue the text ends in "unknown error".
sys::Error opensslError(const std::string& what) {
  const unsigned long code = ERR_peek_last_error();
  const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
  ERR_clear_error();
  return sys::makeError(what + ": " + (reason != nullptr ? reason : "unknown error"));
}

// The text a memory BIO holds.
std::string bioText(BIO* bio) {
  // BIO_get_mem_data only points into the BIO's own buffer; the copy into a std::string keeps the
  // text after the BIO is freed.
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(size));
}

// Wipes the private key's text when it goes out of scope.
struct SecretText {
  std::string data;
  ~SecretText() { OPENSSL_cleanse(data.data(), data.size()); }
};

using Extensions = std::vector<std::pair<int, std::string>>;

// A version 3 certificate for the key with a random positive 159-bit serial
// and CN=`commonName`, valid from now until `days` later (or the issuer's
// own expiry, whichever comes first), with the extensions, signed with
// SHA-256 by the issuer; without an issuer it signs itself.
sys::Result<Owned<X509, X509_free>> makeCertificate(EVP_PKEY* key, const char* commonName, long days,
                                                    const Extensions& extensions, X509* issuerCert = nullptr,
                                                    EVP_PKEY* issuerKey = nullptr) {
  // The calls run in order and stop at the first one that fails, whose queued reason becomes the
  // error. With 159 random bits the serial fits in 20 DER octets without a sign byte. notAfter is
  // now plus `days`. The public key is set before the extensions because the "hash" subject key
  // identifier is computed from it.
  Owned<X509, X509_free> cert(X509_new());
  Owned<BIGNUM, BN_free> serial(BN_new());
  if (!cert || !serial || X509_set_version(cert.get(), X509_VERSION_3) != 1 ||
      BN_rand(serial.get(), 159, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1 ||
      BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())) == nullptr ||
      X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0) == nullptr ||
      X509_time_adj_ex(X509_getm_notAfter(cert.get()), days, 0, nullptr) == nullptr ||
      X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_ASC,
                                 reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0) != 1 ||
      X509_set_issuer_name(cert.get(),
                           X509_get_subject_name(issuerCert != nullptr ? issuerCert : cert.get())) != 1 ||
      X509_set_pubkey(cert.get(), key) != 1) {
    return sys::fail(opensslError("証明書を作成できません"));
  }
  // Clamps the lifetime to the issuer's: a CA with 100 days left that issues a 365-day certificate
  // gives it 100 days. X509_set1_notAfter runs only when the certificate would outlive the issuer.
  if (issuerCert != nullptr &&
      ASN1_TIME_compare(X509_get0_notAfter(cert.get()), X509_get0_notAfter(issuerCert)) > 0 &&
      X509_set1_notAfter(cert.get(), X509_get0_notAfter(issuerCert)) != 1) {
    return sys::fail(opensslError("証明書を作成できません"));
  }

  X509V3_CTX ctx;
  // The context names the issuer (or the certificate itself), from which "keyid" in the authority
  // key identifier is taken. There is no config database, so each value must be complete inline.
  X509V3_set_ctx(&ctx, issuerCert != nullptr ? issuerCert : cert.get(), cert.get(), nullptr, nullptr, 0);
  for (const auto& [nid, value] : extensions) {
    // Each extension is built from its text form and appended last; Owned frees this copy once it
    // has been added.
    Owned<X509_EXTENSION, X509_EXTENSION_free> ext(X509V3_EXT_nconf_nid(nullptr, &ctx, nid, value.c_str()));
    if (!ext || X509_add_ext(cert.get(), ext.get(), -1) != 1)
      return sys::fail(opensslError("証明書の拡張を設定できません"));
  }
  // Signing comes after every extension, since any later change would invalidate the signature.
  // Without an issuer key the certificate's own key signs it.
  if (X509_sign(cert.get(), issuerKey != nullptr ? issuerKey : key, EVP_sha256()) <= 0)
    return sys::fail(opensslError("証明書に署名できません"));
  return cert;
}

// Writes the key as an unencrypted PKCS #8 PEM block and the certificate as
// PEM, each atomically.
sys::Status writeKeyAndCert(EVP_PKEY* key, sys::FileMode keyMode, const std::filesystem::path& keyPath,
                            X509* cert, const std::filesystem::path& certPath) {
  // The key's PEM goes into a secure-heap memory BIO and the certificate into an ordinary one.
  // With no cipher the key is written unencrypted.
  Owned<BIO, BIO_free_all> keyBio(BIO_new(BIO_s_secmem()));
  Owned<BIO, BIO_free_all> certBio(BIO_new(BIO_s_mem()));
  if (!keyBio || !certBio ||
      PEM_write_bio_PrivateKey(keyBio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
      PEM_write_bio_X509(certBio.get(), cert) != 1) {
    return sys::fail(opensslError("証明書を PEM に変換できません"));
  }
  SecretText keyPem{bioText(keyBio.get())};
  // The key is written first; if that fails, the certificate is left untouched. A failure after it
  // leaves a new key beside the old certificate, which keyMatchesCert then reports as a mismatch.
  if (auto written = sys::writeFileAtomic(keyPath, keyPem.data, keyMode); !written) return written;
  // 0666 is further narrowed by the umask, as openssl leaves a new file.
  return sys::writeFileAtomic(certPath, bioText(certBio.get()), 0666);
}

// The subject alternative names shared by the self-signed and the CA-issued certificate.
const char* const kLocalhostNames = "DNS:localhost,IP:127.0.0.1,IP:::1";

// The certificate `openssl req -x509` makes from kOpensslRequestConfig: a new
// RSA 2048 key, CN=localhost as subject and issuer, valid from now for 365
// days, the subject alternative names and a subject key identifier. The
// modes openssl gives them: the key private, the certificate as any new file.
sys::Status makeCertsInProcess(const std::filesystem::path& keyPath, const std::filesystem::path& certPath) {
  // Clears earlier entries so a failure reports the key generation's own reason.
  ERR_clear_error();
  Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_RSA_gen(2048));
  if (!key) return sys::fail(opensslError("RSA 鍵を生成できません"));
  TAVIK_TRY_ASSIGN(auto cert, makeCertificate(key.get(), "localhost", 365,
                                              {{NID_subject_alt_name, kLocalhostNames},
                                               {NID_subject_key_identifier, "hash"}}));
  return writeKeyAndCert(key.get(), 0600, keyPath, cert.get(), certPath);
}

// Null when the text holds no readable PEM certificate; each caller decides whether that is an
// error.
Owned<X509, X509_free> readCert(const std::string& pem) {
  Owned<BIO, BIO_free_all> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return nullptr;
  return Owned<X509, X509_free>(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

sys::Result<Owned<X509, X509_free>> loadCert(const std::filesystem::path& path) {
  TAVIK_TRY_ASSIGN(auto pem, sys::readFile(path, sys::kMaxProjectFileBytes));
  auto cert = readCert(pem);
  if (!cert) return sys::fail(opensslError("証明書を読み込めません: " + sys::utf8Of(path)));
  return cert;
}

sys::Result<Owned<EVP_PKEY, EVP_PKEY_free>> loadKey(const std::filesystem::path& path) {
  TAVIK_TRY_ASSIGN(auto text, sys::readFile(path, sys::kMaxProjectFileBytes));
  // Moving the text into SecretText wipes it on every return path, including a failed parse.
  SecretText pem{std::move(text)};
  Owned<BIO, BIO_free_all> bio(BIO_new_mem_buf(pem.data.data(), static_cast<int>(pem.data.size())));
  Owned<EVP_PKEY, EVP_PKEY_free> key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
                                         : nullptr);
  if (!key) return sys::fail(opensslError("秘密鍵を読み込めません: " + sys::utf8Of(path)));
  return key;
}

}  // namespace

sys::Status generateCerts(const std::filesystem::path& projectDir) {
  const auto certDir = projectDir / project::kCertsDir;
  if (auto made = sys::makeDirs(certDir); !made) {
    return made;
  }
  const auto keyPath = projectDir / project::kCertKeyFile;
  const auto certPath = projectDir / project::kCertFile;
  // A missing file or a pair that does not belong together falls through and is made anew.
  if (sys::exists(keyPath) && sys::exists(certPath) && keyMatchesCert(keyPath, certPath)) {
    return {};
  }

  // When the config folder cannot be found or the CA lacks a file, the self-signed paths below are
  // taken.
  if (auto ca = localCaLocation(); ca && hasLocalCa(*ca)) return issueCertFromLocalCa(projectDir, *ca);

  // Stock Windows has no openssl program: the same certificate is made here.
  if (!sys::lookPath("openssl")) return makeCertsInProcess(keyPath, certPath);

  const auto configPath = certDir / "openssl.cnf";
  TAVIK_TRY_ASSIGN(const std::string requestConfig, render(kOpensslRequestTemplate));
  if (auto written = sys::writeFileAtomic(configPath, requestConfig, 0644); !written) {
    return written;
  }

  // -nodes leaves the key unencrypted, and -keyout and -out point openssl at the project's files.
  sys::Command cmd;
  cmd.program = "openssl";
  cmd.args = {"req",
              "-x509",
              "-newkey",
              "rsa:2048",
              "-keyout",
              sys::utf8Of(keyPath),
              "-out",
              sys::utf8Of(certPath),
              "-days",
              "365",
              "-nodes",
              "-config",
              sys::utf8Of(configPath)};
  cmd.output = sys::Output::kDiscard;
  auto ran = sys::run(cmd);

  std::error_code ignored;
  // Removed whether or not openssl succeeded; a removal error is ignored so it cannot hide the
  // run's result.
  std::filesystem::remove(configPath, ignored);

  if (!ran) {
    return sys::fail(ran.error().error);
  }
  return {};
}

bool isCertSelfSigned(const std::filesystem::path& projectDir) {
  auto text = sys::readFile(projectDir / project::kCertFile, sys::kMaxProjectFileBytes);
  if (!text) return false;
  auto cert = readCert(*text);
  // Compares only the issuer and subject names, not the signature: any certificate naming itself
  // as issuer counts.
  return cert && X509_NAME_cmp(X509_get_issuer_name(cert.get()), X509_get_subject_name(cert.get())) == 0;
}

bool isCertIssuedByLocalCaName(const std::filesystem::path& projectDir) {
  auto text = sys::readFile(projectDir / project::kCertFile, sys::kMaxProjectFileBytes);
  if (!text) return false;
  auto cert = readCert(*text);
  if (!cert) return false;
  char name[256] = {};
  // The call returns the length of the common name, or -1 when the issuer has none, which the
  // length > 0 test rejects.
  const int length =
      X509_NAME_get_text_by_NID(X509_get_issuer_name(cert.get()), NID_commonName, name, sizeof name);
  return length > 0 && std::string_view(name, static_cast<std::size_t>(length)) == kLocalCaName;
}

sys::Result<LocalCa> localCaLocation() {
  TAVIK_TRY_ASSIGN(auto config, sys::userConfigDir());
  const auto dir = config / "tavik" / "ca";
  // Only builds the paths; it fails only when the user's configuration folder cannot be found.
  return LocalCa{dir, dir / "ca.pem", dir / "ca-key.pem"};
}

bool hasLocalCa(const LocalCa& ca) { return sys::exists(ca.cert) && sys::exists(ca.key); }

bool keyMatchesCert(const std::filesystem::path& keyPath, const std::filesystem::path& certPath) {
  auto key = loadKey(keyPath);
  if (!key) return false;
  auto cert = loadCert(certPath);
  // An unreadable key or certificate gives false like a real mismatch; the queue is cleared
  // because these failures leave entries.
  const bool matches = cert && X509_check_private_key(cert->get(), key->get()) == 1;
  ERR_clear_error();
  return matches;
}

sys::Status createLocalCa(const LocalCa& ca) {
  namespace fs = std::filesystem;
  TAVIK_TRY(sys::makeDirs(ca.dir));
  std::error_code ec;
  // Applied even to a folder that already existed, so an older, wider mode is narrowed to 0700.
  fs::permissions(ca.dir, fs::perms::owner_all, ec);
  if (ec) return sys::fail("chmod " + sys::utf8Of(ca.dir) + ": " + ec.message());

  ERR_clear_error();
  Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
  if (!key) return sys::fail(opensslError("EC 鍵を生成できません"));
  // Mail addresses and URIs only under the reserved name "invalid": a copy
  // of the key cannot mint certificates for other people's addresses or
  // sites either. Certificates it issues serve TLS alone.
  const std::string constraints =
      "critical,permitted;DNS:localhost,permitted;IP:127.0.0.1/255.255.255.255,"
      "permitted;IP:::1/"
      "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff,permitted;email:invalid,permitted;URI:invalid";
  // pathlen:0 lets the CA sign end-entity certificates only, never another CA; its lifetime is
  // kLocalCaDays.
  TAVIK_TRY_ASSIGN(auto cert, makeCertificate(key.get(), std::string(kLocalCaName).c_str(), kLocalCaDays,
                                              {{NID_basic_constraints, "critical,CA:TRUE,pathlen:0"},
                                               {NID_key_usage, "critical,keyCertSign,cRLSign"},
                                               {NID_ext_key_usage, "serverAuth"},
                                               {NID_name_constraints, constraints},
                                               {NID_subject_key_identifier, "hash"}}));
  TAVIK_TRY(writeKeyAndCert(key.get(), 0600, ca.key, cert.get(), ca.cert));
  // The umask may have taken more than the group's and others' bits: the
  // owner keeps reading and writing it, nobody else.
  fs::permissions(ca.key, fs::perms::owner_read | fs::perms::owner_write, ec);
  if (ec) return sys::fail("chmod " + sys::utf8Of(ca.key) + ": " + ec.message());
  return {};
}

bool isLocalCaLimitedToServers(const LocalCa& ca) {
  auto cert = loadCert(ca.cert);
  if (!cert) return false;
  // EXFLAG_XKUSAGE is set only when the certificate has an extended key usage at all. The equality
  // then needs serverAuth alone, so serverAuth together with another usage also gives false.
  const bool limited = (X509_get_extension_flags(cert->get()) & EXFLAG_XKUSAGE) != 0 &&
                       X509_get_extended_key_usage(cert->get()) == XKU_SSL_SERVER;
  ERR_clear_error();
  return limited;
}

sys::Result<std::string> localCaExpiry(const LocalCa& ca) {
  TAVIK_TRY_ASSIGN(auto cert, loadCert(ca.cert));
  struct tm when {};
  if (ASN1_TIME_to_tm(X509_get0_notAfter(cert.get()), &when) != 1)
    return sys::fail(opensslError("有効期限を読めません"));
  // tm_year counts from 1900 and tm_mon from 0, hence the offsets: tm_mon 0 prints as "01".
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} UTC", when.tm_year + 1900, when.tm_mon + 1,
                     when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec);
}

sys::Status issueCertFromLocalCa(const std::filesystem::path& projectDir, const LocalCa& ca) {
  TAVIK_TRY(sys::makeDirs(projectDir / project::kCertsDir));
  TAVIK_TRY_ASSIGN(auto caCert, loadCert(ca.cert));
  TAVIK_TRY_ASSIGN(auto caKey, loadKey(ca.key));
  ERR_clear_error();
  Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_RSA_gen(2048));
  if (!key) return sys::fail(opensslError("RSA 鍵を生成できません"));
  // CA:FALSE and these key usages mark an end-entity TLS server certificate; the authority key
  // identifier is taken from the CA certificate set in the context.
  TAVIK_TRY_ASSIGN(auto cert, makeCertificate(key.get(), "localhost", 365,
                                              {{NID_basic_constraints, "critical,CA:FALSE"},
                                               {NID_key_usage, "critical,digitalSignature,keyEncipherment"},
                                               {NID_ext_key_usage, "serverAuth"},
                                               {NID_subject_alt_name, kLocalhostNames},
                                               {NID_subject_key_identifier, "hash"},
                                               {NID_authority_key_identifier, "keyid"}},
                                              caCert.get(), caKey.get()));
  return writeKeyAndCert(key.get(), 0600, projectDir / project::kCertKeyFile, cert.get(),
                         projectDir / project::kCertFile);
}

bool isCertIssuedBy(const std::filesystem::path& projectDir, const LocalCa& ca) {
  auto text = sys::readFile(projectDir / project::kCertFile, sys::kMaxProjectFileBytes);
  auto caCert = loadCert(ca.cert);
  if (!text || !caCert) return false;
  auto cert = readCert(*text);
  if (!cert) return false;
  // X509_get0_pubkey returns a key owned by the CA certificate, so it is not freed here.
  EVP_PKEY* caKey = X509_get0_pubkey(caCert->get());
  // Needs both the issuer name to equal the CA's subject and the signature to verify with the CA's
  // public key; a matching name alone is not enough.
  const bool issued =
      caKey != nullptr &&
      X509_NAME_cmp(X509_get_issuer_name(cert.get()), X509_get_subject_name(caCert->get())) == 0 &&
      X509_verify(cert.get(), caKey) == 1;
  ERR_clear_error();
  return issued;
}

}  // namespace tavik::generator
