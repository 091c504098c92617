#include "generator/cert.hpp"

#include <system_error>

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

}  // namespace tavik::generator
