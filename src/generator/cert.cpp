#include "generator/cert.hpp"

#include <cstdio>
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
#include "sys/files.hpp"
#include "sys/process.hpp"
#include "sys/try.hpp"
#include "sys/wide.hpp"

namespace tavik::generator {
namespace {

template <typename T, void (*Free)(T*)>
struct Freer {
  void operator()(T* p) const { Free(p); }
};
template <typename T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, Freer<T, Free>>;

sys::Error opensslError(const std::string& what) {
  const unsigned long code = ERR_peek_last_error();
  const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
  ERR_clear_error();
  return sys::makeError(what + ": " + (reason != nullptr ? reason : "unknown error"));
}

// The text a memory BIO holds.
std::string bioText(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(size));
}

// Wipes the private key's text when it goes out of scope.
struct SecretText {
  std::string data;
  ~SecretText() { OPENSSL_cleanse(data.data(), data.size()); }
};

// The certificate `openssl req -x509` makes from kOpensslRequestConfig: a new
// RSA 2048 key, a random positive 159-bit serial, CN=localhost as subject and
// issuer, valid from now for 365 days, the subject alternative names and a
// subject key identifier, signed with SHA-256. The key is written as an
// unencrypted PKCS #8 PEM block.
sys::Status makeCertsInProcess(const std::filesystem::path& keyPath, const std::filesystem::path& certPath) {
  ERR_clear_error();
  Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_RSA_gen(2048));
  if (!key) return sys::fail(opensslError("RSA 鍵を生成できません"));

  Owned<X509, X509_free> cert(X509_new());
  Owned<BIGNUM, BN_free> serial(BN_new());
  if (!cert || !serial || X509_set_version(cert.get(), X509_VERSION_3) != 1 ||
      BN_rand(serial.get(), 159, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1 ||
      BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())) == nullptr ||
      X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0) == nullptr ||
      X509_time_adj_ex(X509_getm_notAfter(cert.get()), 365, 0, nullptr) == nullptr ||
      X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_ASC,
                                 reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0) != 1 ||
      X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get())) != 1 ||
      X509_set_pubkey(cert.get(), key.get()) != 1) {
    return sys::fail(opensslError("証明書を作成できません"));
  }

  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
  const std::pair<int, const char*> extensions[] = {
      {NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1"},
      {NID_subject_key_identifier, "hash"},
  };
  for (const auto& [nid, value] : extensions) {
    Owned<X509_EXTENSION, X509_EXTENSION_free> ext(X509V3_EXT_nconf_nid(nullptr, &ctx, nid, value));
    if (!ext || X509_add_ext(cert.get(), ext.get(), -1) != 1)
      return sys::fail(opensslError("証明書の拡張を設定できません"));
  }
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0)
    return sys::fail(opensslError("証明書に署名できません"));

  Owned<BIO, BIO_free_all> keyBio(BIO_new(BIO_s_secmem()));
  Owned<BIO, BIO_free_all> certBio(BIO_new(BIO_s_mem()));
  if (!keyBio || !certBio ||
      PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
      PEM_write_bio_X509(certBio.get(), cert.get()) != 1) {
    return sys::fail(opensslError("証明書を PEM に変換できません"));
  }
  SecretText keyPem{bioText(keyBio.get())};
  // The modes openssl gives them: the key private, the certificate as any new
  // file.
  if (auto written = sys::writeFileAtomic(keyPath, keyPem.data, 0600); !written) return written;
  return sys::writeFileAtomic(certPath, bioText(certBio.get()), 0666);
}

}  // namespace

sys::Status generateCerts(const std::filesystem::path& projectDir) {
  const auto certDir = projectDir / project::kCertsDir;
  if (auto made = sys::makeDirs(certDir); !made) {
    return made;
  }
  const auto keyPath = projectDir / project::kCertKeyFile;
  const auto certPath = projectDir / project::kCertFile;
  if (sys::exists(keyPath) && sys::exists(certPath)) {
    return {};
  }

  // Stock Windows has no openssl program: the same certificate is made here.
  if (!sys::lookPath("openssl")) return makeCertsInProcess(keyPath, certPath);

  const auto configPath = certDir / "openssl.cnf";
  TAVIK_TRY_ASSIGN(const std::string requestConfig, render(kOpensslRequestTemplate));
  if (auto written = sys::writeFileAtomic(configPath, requestConfig, 0644); !written) {
    return written;
  }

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
  std::filesystem::remove(configPath, ignored);

  if (!ran) {
    return sys::fail(ran.error().error);
  }
  return {};
}

bool isCertSelfSigned(const std::filesystem::path& projectDir) {
  auto text = sys::readFile(projectDir / project::kCertFile);
  if (!text) return false;
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(text->data(), static_cast<int>(text->size())),
                                                &BIO_free);
  if (!bio) return false;
  std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr),
                                                   &X509_free);
  return cert && X509_NAME_cmp(X509_get_issuer_name(cert.get()), X509_get_subject_name(cert.get())) == 0;
}

}  // namespace tavik::generator
