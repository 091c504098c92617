#pragma once
// Starts the platform stand-in (tools/platform-standin) on a free port with
// its own state folder, waits until it listens, and stops it at the end of
// the scope. Also builds signed plug-in packages with Python's zipfile and
// the openssl program, independently of tavik's own packager.

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/tavik_runner.hpp"

namespace tavik::test {

// A manifest naming icon.png, html/config.html, js/config.js,
// css/config.css, js/desktop.js and css/desktop.css.
extern const char* const kSampleManifest;

// True when the stand-in was built (STANDIN_BINARY defined).
bool standinAvailable();

struct Standin {
  // `args` come after the defaults --port 0 --user a:b.
  explicit Standin(const std::vector<std::string>& args = {});
  ~Standin();
  Standin(const Standin&) = delete;
  Standin& operator=(const Standin&) = delete;

  TempDir dir;
  int port = 0;
  fs::path caFile;
  std::string domain() const { return "localhost:" + std::to_string(port); }
  std::string url() const { return "https://" + domain(); }

  // GET of a stand-in path, trusting its CA; the body (empty on failure).
  std::string get(const std::string& path, long* status = nullptr) const;
  nlohmann::json getJson(const std::string& path) const;
  std::string logs() const;  // what it wrote to stderr so far

 private:
  int pid_ = -1;
};

// Sets an environment variable for the scope and restores the old value.
struct ScopedEnv {
  ScopedEnv(std::string name, const std::string* value);  // null: unset
  ScopedEnv(std::string name, const std::string& value) : ScopedEnv(std::move(name), &value) {}
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  std::string name;
  bool had = false;
  std::string old;
};

// A 1024-bit RSA key (PKCS #1 PEM) made by the openssl program.
fs::path makeRsaKey(const fs::path& path);
// The plug-in ID of a key: SHA-256 of its DER public key, first 16 bytes as
// hex digits mapped 0-f -> a-p (computed with the openssl program).
std::string pluginIdOfKey(const fs::path& keyPath);

// Writes a signed package of the folder `src` to `out`. `tweaks` alter it:
// "flip-signature" flips a bit of SIGNATURE, "extra-entry" adds a fourth
// entry, "pubkey=PATH" stores the public key of another key file,
// "inner-entry=NAME" adds an entry NAME to contents.zip.
void makePackage(const fs::path& src, const fs::path& key, const fs::path& out,
                 const std::vector<std::string>& tweaks = {});

}  // namespace tavik::test
