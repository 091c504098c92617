#include "support/platform_standin.hpp"

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <curl/curl.h>

extern char** environ;

namespace tavik::test {

const char* const kSampleManifest = R"({
  "version": "1.0.0",
  "manifest_version": 1,
  "type": "APP",
  "icon": "icon.png",
  "name": {"ja": "サンプル", "en": "Sample"},
  "description": {"ja": "説明", "en": "Description"},
  "config": {"html": "html/config.html", "js": ["js/config.js"], "css": ["css/config.css"]},
  "desktop": {"js": ["js/desktop.js"], "css": ["css/desktop.css"]}
})";

bool standinAvailable() {
#ifdef STANDIN_BINARY
  return true;
#else
  return false;
#endif
}

Standin::Standin(const std::vector<std::string>& args) {
#ifdef STANDIN_BINARY
  const std::string binary = STANDIN_BINARY;
#else
  const std::string binary = "platform-standin";
  throw std::runtime_error("platform-standin was not built");
#endif
  fs::path ready = dir.path / "ready.json";
  std::vector<std::string> argv{binary,          "--port",    "0",
                                "--user",        "a:b",       "--state-dir",
                                (dir.path / "state").string(), "--ready-file", ready.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, (dir.path / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&fa, 2, (dir.path / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, binary.c_str(), &fa, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) throw std::runtime_error("cannot start " + binary);
  pid_ = pid;

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(ready)) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("platform-standin ended early: " + readText(dir.path / "stderr.txt"));
    }
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("platform-standin did not get ready");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  auto record = nlohmann::json::parse(readText(ready));
  port = record.at("port").get<int>();
  caFile = record.at("caFile").get<std::string>();
}

Standin::~Standin() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  for (int i = 0; i < 500; ++i) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
}

namespace {
size_t collect(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}
}  // namespace

std::string Standin::get(const std::string& path, long* status) const {
  std::string body;
  CURL* curl = curl_easy_init();
  std::string u = url() + path;
  curl_easy_setopt(curl, CURLOPT_URL, u.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  CURLcode rc = curl_easy_perform(curl);
  long code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  curl_easy_cleanup(curl);
  if (status != nullptr) *status = rc == CURLE_OK ? code : 0;
  return rc == CURLE_OK ? body : std::string();
}

nlohmann::json Standin::getJson(const std::string& path) const {
  return nlohmann::json::parse(get(path));
}

std::string Standin::logs() const { return readText(dir.path / "stderr.txt"); }

ScopedEnv::ScopedEnv(std::string n, const std::string* value) : name(std::move(n)) {
  if (const char* v = std::getenv(name.c_str())) {
    had = true;
    old = v;
  }
  if (value != nullptr) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (had) {
    setenv(name.c_str(), old.c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
}

fs::path makeRsaKey(const fs::path& path) {
  auto r = runProgram("openssl", {"genrsa", "-traditional", "-out", path.string(), "1024"});
  if (r.status != 0) throw std::runtime_error("openssl genrsa failed: " + r.err);
  return path;
}

std::string pluginIdOfKey(const fs::path& keyPath) {
  fs::path der = keyPath;
  der += ".pub.der";
  auto r = runProgram("openssl", {"pkey", "-in", keyPath.string(), "-pubout", "-outform", "DER",
                                  "-out", der.string()});
  if (r.status != 0) throw std::runtime_error("openssl pkey failed: " + r.err);
  auto d = runProgram("openssl", {"dgst", "-sha256", "-r", der.string()});
  if (d.status != 0) throw std::runtime_error("openssl dgst failed: " + d.err);
  std::string id;
  for (char c : d.out.substr(0, 32)) {
    id += static_cast<char>(c <= '9' ? c - '0' + 'a' : c - 'a' + 'k');
  }
  return id;
}

namespace {

// Both archives are written to unseekable streams, so that, like the real
// packages, every entry has its CRC and sizes in a trailing data descriptor.
constexpr const char* kPackager = R"PY(
import io, os, subprocess, sys, zipfile

src, key, out = sys.argv[1:4]
tweaks = sys.argv[4:]

class Unseekable(io.RawIOBase):
    def __init__(self):
        self.buf = bytearray()
    def writable(self):
        return True
    def write(self, b):
        self.buf += b
        return len(b)

def archive(entries):
    sink = Unseekable()
    with zipfile.ZipFile(sink, 'w', zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            z.writestr(zipfile.ZipInfo(name, (1980, 1, 1, 0, 0, 0)), data, zipfile.ZIP_DEFLATED)
    return bytes(sink.buf)

files = []
for root, dirs, names in os.walk(src):
    dirs.sort()
    for n in sorted(names):
        p = os.path.join(root, n)
        files.append((os.path.relpath(p, src).replace(os.sep, '/'), open(p, 'rb').read()))
for t in tweaks:
    if t.startswith('inner-entry='):
        files.append((t.split('=', 1)[1], b'x'))
contents = archive(files)

pubkey_of = key
for t in tweaks:
    if t.startswith('pubkey='):
        pubkey_of = t.split('=', 1)[1]
pub = subprocess.run(['openssl', 'pkey', '-in', pubkey_of, '-pubout', '-outform', 'DER'],
                     capture_output=True, check=True).stdout
sig = bytearray(subprocess.run(['openssl', 'dgst', '-sha1', '-sign', key],
                               input=contents, capture_output=True, check=True).stdout)
if 'flip-signature' in tweaks:
    sig[len(sig) // 2] ^= 0x01
entries = [('contents.zip', contents), ('PUBKEY', pub), ('SIGNATURE', bytes(sig))]
if 'extra-entry' in tweaks:
    entries.append(('README', b'extra'))
open(out, 'wb').write(archive(entries))
)PY";

}  // namespace

void makePackage(const fs::path& src, const fs::path& key, const fs::path& out,
                 const std::vector<std::string>& tweaks) {
  std::vector<std::string> args{"-c", kPackager, src.string(), key.string(), out.string()};
  args.insert(args.end(), tweaks.begin(), tweaks.end());
  auto r = runProgram("python3", args);
  if (r.status != 0) throw std::runtime_error("packaging failed: " + r.err);
}

}  // namespace tavik::test
