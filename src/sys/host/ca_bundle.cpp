#include "sys/host/ca_bundle.hpp"

#include <array>
#include <string_view>

#include "sys/files/file_status.hpp"
#include "sys/host/environment.hpp"

namespace tavik::sys {

namespace {

#ifdef _WIN32
// Windows keeps its authorities in a store of its own, not in files.
constexpr std::array<std::string_view, 0> kBundleFiles{};
constexpr std::array<std::string_view, 0> kFolders{};
#else
constexpr std::array<std::string_view, 6> kBundleFiles{
    "/etc/ssl/certs/ca-certificates.crt",                 // Debian, Ubuntu, Arch, Gentoo
    "/etc/pki/tls/certs/ca-bundle.crt",                   // Fedora, RHEL
    "/etc/ssl/ca-bundle.pem",                             // openSUSE
    "/etc/pki/tls/cacert.pem",                            // OpenELEC
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",  // CentOS, RHEL 7 and later
    "/etc/ssl/cert.pem",                                  // Alpine, Void and others
};
constexpr std::array<std::string_view, 2> kFolders{
    "/etc/ssl/certs",      // SLES
    "/etc/pki/tls/certs",  // Fedora, RHEL
};
#endif

bool hasType(std::string_view path, FileType type) {
  auto status = fileStatus(std::string(path));
  return status && status->type == type;
}

}  // namespace

CaLocations caLocations() {
  std::string file = environmentText("SSL_CERT_FILE");
  std::string dir = environmentText("SSL_CERT_DIR");
  if (!file.empty() || !dir.empty()) return {CaSource::kEnvironment, file, dir};
  for (std::string_view candidate : kBundleFiles) {
    if (hasType(candidate, FileType::kRegular)) return {CaSource::kBundleFile, std::string(candidate), ""};
  }
  for (std::string_view candidate : kFolders) {
    if (hasType(candidate, FileType::kDirectory)) return {CaSource::kFolder, "", std::string(candidate)};
  }
  return {};
}

}  // namespace tavik::sys
