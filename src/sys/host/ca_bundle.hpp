#pragma once
// Where TLS clients find the certificate authorities they trust. OpenSSL's
// variables SSL_CERT_FILE and SSL_CERT_DIR come first; without them, the
// first bundle file that exists of those the Linux distributions keep
// (Debian's, Fedora's, openSUSE's, Alpine's, ...), else the first folder of
// hashed certificates that exists. Go's and Node's TLS look in the same
// places, so a machine where they work needs nothing set for tavik either.

#include <string>

namespace tavik::sys {

enum class CaSource {
  kEnvironment,  // SSL_CERT_FILE and/or SSL_CERT_DIR (either may be empty)
  kBundleFile,   // a well-known bundle file: `file`
  kFolder,       // no bundle file, a well-known folder: `dir`
  kNone,         // nothing set and nothing found (always so on Windows)
};

struct CaLocations {
  CaSource source = CaSource::kNone;
  std::string file;
  std::string dir;
};

CaLocations caLocations();

}  // namespace tavik::sys
