#include "generator/cert.hpp"

#include <cstdio>
#include <memory>
#include <system_error>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include "generator/template.hpp"
#include "project/paths.hpp"
#include "sys/files.hpp"
#include "sys/process.hpp"
#include "sys/try.hpp"

namespace tavik::generator {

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
