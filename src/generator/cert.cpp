#include "generator/cert.hpp"

#include <cstdio>
#include <memory>
#include <system_error>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include "project/paths.hpp"
#include "sys/files.hpp"
#include "sys/process.hpp"

namespace tavik::generator {

const std::string_view kOpensslRequestConfig =
    "[req]\n"
    "default_bits = 2048\n"
    "prompt = no\n"
    "default_md = sha256\n"
    "distinguished_name = dn\n"
    "x509_extensions = v3_req\n"
    "\n"
    "[dn]\n"
    "CN = localhost\n"
    "\n"
    "[v3_req]\n"
    "subjectAltName = @alt_names\n"
    "\n"
    "[alt_names]\n"
    "DNS.1 = localhost\n"
    "IP.1 = 127.0.0.1\n"
    "IP.2 = ::1\n";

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

  const auto configPath = certDir / "openssl.cnf";
  if (auto written = sys::writeFileAtomic(configPath, kOpensslRequestConfig, 0644); !written) {
    return written;
  }

  sys::Command cmd;
  cmd.program = "openssl";
  cmd.args = {"req",
              "-x509",
              "-newkey",
              "rsa:2048",
              "-keyout",
              keyPath.string(),
              "-out",
              certPath.string(),
              "-days",
              "365",
              "-nodes",
              "-config",
              configPath.string()};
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
