#pragma once
// Signed plug-in packages made with Python's zipfile and the openssl program,
// independently of tavik's own packager, to feed the platform stand-in.

#include <filesystem>
#include <string>
#include <vector>

namespace tavik::test {

namespace fs = std::filesystem;

// A manifest naming icon.png, html/config.html, js/config.js,
// css/config.css, js/desktop.js and css/desktop.css.
extern const char* const kSampleManifest;

// A 1024-bit RSA key (PKCS #1 PEM) made by the openssl program.
fs::path makeRsaKey(const fs::path& path);
// The plug-in ID of a key: SHA-256 of its DER public key, first 16 bytes as
// hex digits mapped 0-f -> a-p (computed with the openssl program).
std::string pluginIdOfKey(const fs::path& keyPath);

// Writes a signed package of the folder `src` to `out`. `tweaks` alter it:
// "flip-signature" flips a bit of SIGNATURE, "extra-entry" adds a fourth
// entry, "pubkey=PATH" stores the public key of another key file,
// "inner-entry=NAME" adds an entry NAME to contents.zip, "omit=NAME" leaves
// the entry NAME out of the package. Hostile inner archives:
// "inner-data=NAME=TEXT*COUNT" puts TEXT repeated COUNT times into the entry
// NAME (replacing it), "local-name=NAME=OTHER" writes OTHER (as long as
// NAME) into the local header of NAME, "share-local=FIRST=SECOND" points the
// central record of SECOND at the local record of FIRST.
void makePackage(const fs::path& src, const fs::path& key, const fs::path& out,
                 const std::vector<std::string>& tweaks = {});

}  // namespace tavik::test
