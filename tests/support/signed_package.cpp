/*
 * Builds test plug-in material by running external programs through runProgram: openssl makes keys
 * and computes plug-in IDs, and an embedded Python script builds packages. Each helper throws
 * std::runtime_error carrying the program's stderr when it exits with a non-zero status. A package
 * is a zip of contents.zip, PUBKEY and SIGNATURE, where SIGNATURE is the SHA-1 RSA signature of
 * the contents.zip bytes.
 */
#include "support/signed_package.hpp"

#include <stdexcept>

#include "support/tavik_runner.hpp"

namespace tavik::test {

// A raw string, so the JSON is written as is; its Japanese values are UTF-8 in the source.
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

fs::path makeRsaKey(const fs::path& path) {
  // -traditional writes the PKCS #1 form instead of PKCS #8.
  auto r = runProgram("openssl", {"genrsa", "-traditional", "-out", path.string(), "1024"});
  if (r.status != 0) throw std::runtime_error("openssl genrsa failed: " + r.err);
  return path;
}

std::string pluginIdOfKey(const fs::path& keyPath) {
  fs::path der = keyPath;
  // The DER public key is left next to the key file as KEY.pub.der.
  der += ".pub.der";
  auto r = runProgram("openssl",
                      {"pkey", "-in", keyPath.string(), "-pubout", "-outform", "DER", "-out", der.string()});
  if (r.status != 0) throw std::runtime_error("openssl pkey failed: " + r.err);
  // The digest is taken over the DER bytes written above, not over the PEM key file.
  auto d = runProgram("openssl", {"dgst", "-sha256", "-r", der.string()});
  if (d.status != 0) throw std::runtime_error("openssl dgst failed: " + d.err);
  std::string id;
  // dgst -r prints the hex digest first, so 32 characters are the first 16 bytes; each digit is
  // shifted into a-p, for example '0' to 'a', '9' to 'j', 'a' to 'k' and 'f' to 'p'.
  for (char c : d.out.substr(0, 32)) {
    id += static_cast<char>(c <= '9' ? c - '0' + 'a' : c - 'a' + 'k');
  }
  return id;
}

namespace {

// Both archives are written to unseekable streams, so that, like the real
// packages, every entry has its CRC and sizes in a trailing data descriptor.
constexpr const char* kPackager = R"PY(
import io, os, struct, subprocess, sys, zipfile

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
    if t.startswith('inner-data='):
        name, content = t.split('=', 2)[1:]
        text, count = content.rsplit('*', 1)
        files = [f for f in files if f[0] != name] + [(name, text.encode() * int(count))]

# Central directory records of an archive without a comment: name -> offset.
def central(data):
    end = len(data) - 22
    count, = struct.unpack_from('<H', data, end + 10)
    at, = struct.unpack_from('<I', data, end + 16)
    records = {}
    for _ in range(count):
        n, e, c = struct.unpack_from('<HHH', data, at + 28)
        records[bytes(data[at + 46:at + 46 + n]).decode()] = at
        at += 46 + n + e + c
    return records

contents = bytearray(archive(files))
for t in tweaks:
    if t.startswith('local-name='):
        old, new = t.split('=', 2)[1:]
        assert len(old) == len(new)
        local, = struct.unpack_from('<I', contents, central(contents)[old] + 42)
        contents[local + 30:local + 30 + len(old)] = new.encode()
    if t.startswith('share-local='):
        first, second = t.split('=', 2)[1:]
        records = central(contents)
        local, = struct.unpack_from('<I', contents, records[first] + 42)
        struct.pack_into('<I', contents, records[second] + 42, local)
contents = bytes(contents)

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
for t in tweaks:
    if t.startswith('omit='):
        entries = [e for e in entries if e[0] != t.split('=', 1)[1]]
open(out, 'wb').write(archive(entries))
)PY";

}  // namespace

// The tweak kinds apply in the script's fixed order (inner entries and data, then local header
// edits, then the public key, signature and outer entries); only within one kind does the order
// given matter.
void makePackage(const fs::path& src, const fs::path& key, const fs::path& out,
                 const std::vector<std::string>& tweaks) {
  // The script follows -c inline; source, key and output come first, then each tweak as its own
  // argument.
  std::vector<std::string> args{"-c", kPackager, src.string(), key.string(), out.string()};
  args.insert(args.end(), tweaks.begin(), tweaks.end());
  // python3 and openssl are looked up on PATH, since runProgram passes on this process's
  // environment.
  auto r = runProgram("python3", args);
  if (r.status != 0) throw std::runtime_error("packaging failed: " + r.err);
}

}  // namespace tavik::test
