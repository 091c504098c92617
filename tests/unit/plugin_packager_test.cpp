// The signed plug-in package, read back with tools we did not write. Built
// for Windows too (run under wine), where those tools are missing: there zlib
// and libcrypto read and verify the package instead, and the cases that need
// symbolic links, FIFOs or another user are left to Linux.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "generator/key.hpp"
#include "plugin/packager.hpp"
#include "support/tavik_runner.hpp"
#include "support/zip_check.hpp"
#include "sys/host/wide.hpp"
#ifdef _WIN32
#include <algorithm>
#include <memory>

#include <fmt/format.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <zlib.h>
#endif

namespace tavik::plugin {
namespace {

using test::TempDir;

// A path as the tool names it in messages: on Windows with backslashes
// throughout, though the test joins names such as "js/gone.js".
std::string shown(const fs::path& path) {
#ifdef _WIN32
  // path is a const reference and make_preferred changes the path it is called on, so a copy is
  // made first. On Windows make_preferred turns every "/" into "\".
  return sys::narrow(fs::path(path).make_preferred().native());
#else
  return path.string();
#endif
}

// The length 32 is passed explicitly because the literal holds NUL bytes; without it the string
// would stop at the first one.
const std::string kIcon("\x89PNG\r\n\x1a\n\0\0\0\rIHDR binary \xff\x00 bytes", 32);

// A project with both keys and a loader folder holding a few files.
struct Project {
  TempDir dir;
  fs::path source;
  fs::path output;
  // Both keys are generated first. The loader folder then gets a manifest and js/desktop.js, and
  // the package goes next to that folder as dev-plugin.zip, the path packageDevPlugin returns.
  Project() {
    EXPECT_TRUE(generator::generateKeys(dir.path));
    source = dir.path / ".tavik/managed/dev-plugin";
    output = dir.path / ".tavik/managed/dev-plugin.zip";
    dir.write(".tavik/managed/dev-plugin/manifest.json", R"({"manifest_version": 1})");
    dir.write(".tavik/managed/dev-plugin/js/desktop.js", "console.log('loader');\n");
  }
  // This is where the inner archive is written while a package is built. Tests check it is gone
  // afterwards, whether packaging succeeded or failed.
  fs::path contents() const { return fs::path(output.string() + ".contents"); }
  // Loads the development key the same way packageDevPlugin does, for tests that call
  // createPluginZip directly.
  generator::PrivateKey devKey() const {
    return *generator::loadPrivateKey(generator::getDevKeyPath(dir.path));
  }
};

// outer and inner hold the inspected entries of the package and of contents.zip. contents, pubkey
// and signature hold the raw bytes of the package's three entries.
struct Unpacked {
  nlohmann::json outer, inner;
  std::string contents, pubkey, signature;
};

// The headers every entry of both archives has: deflated with a data
// descriptor, made by and needing version 2.0 on MS-DOS, dated 1980-00-00,
// no attributes and no extra field.
void expectFixedHeaders(const Unpacked& u) {
  // Bit 0x800 is masked out because entries with non-ASCII names carry it (the 画像.txt case expects
  // 0x808). Every other flag bit must match 0x8 exactly. An all-zero DOS date and time decode to
  // {1980, 0, 0, 0, 0, 0}.
  for (const auto* archive : {&u.outer, &u.inner}) {
    for (const auto& e : (*archive)["entries"]) {
      SCOPED_TRACE(e["name"].get<std::string>());
      EXPECT_EQ(e["method"], 8);
      EXPECT_EQ(e["flags"].get<int>() & ~0x800, 0x8);
      EXPECT_EQ(e["made"], 20);
      EXPECT_EQ(e["needed"], 20);
      EXPECT_EQ(e["system"], 0);
      EXPECT_EQ(e["date_time"], nlohmann::json({1980, 0, 0, 0, 0, 0}));
      EXPECT_EQ(e["external"], 0);
      EXPECT_EQ(e["extra"], 0);
    }
  }
}

#ifdef _WIN32
// What Python's zipfile reports of an archive (inspectZip), read here with
// zlib: the central directory's fields, the local headers they point to and
// the inflated contents, whose CRC-32 zlib checks as `unzip -t` would.
unsigned readLittle(const std::string& bytes, size_t at, int size) {
  // Bytes are read from the highest address down, so the first byte ends up least significant: 50
  // 4b 05 06 reads as 0x06054b50. at() throws on any read past the end.
  unsigned value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
  return value;
}

// Negative window bits select raw deflate with no zlib header. The buffer is sized to the central
// directory's uncompressed size, and the stream must both end and fill it exactly, so a wrong size
// fails the test.
std::string inflateRaw(const std::string& data, size_t size) {
  std::string out(size, '\0');
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return "inflateInit2 failed";
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int done = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  EXPECT_EQ(done, Z_STREAM_END);
  EXPECT_EQ(z.avail_out, 0u);
  return out;
}

// With no archive comment, the 22-byte end record sits at the very end and supplies the entry
// count and the central directory's offset. at then advances past each 46-byte central header and
// its name, extra field and comment. The data offset uses the local header's own name and extra
// lengths, since these can differ from the central ones.
nlohmann::json inspectZip(const std::string& bytes) {
  nlohmann::json entries = nlohmann::json::array();
  EXPECT_GE(bytes.size(), 22u);
  if (bytes.size() < 22) return {{"entries", entries}};
  const size_t end = bytes.size() - 22;  // no archive comment
  EXPECT_EQ(readLittle(bytes, end, 4), 0x06054b50u);
  const unsigned count = readLittle(bytes, end + 10, 2);
  size_t at = readLittle(bytes, end + 16, 4);
  for (unsigned i = 0; i < count; ++i) {
    EXPECT_EQ(readLittle(bytes, at, 4), 0x02014b50u);
    const unsigned nameSize = readLittle(bytes, at + 28, 2), extraSize = readLittle(bytes, at + 30, 2);
    const unsigned commentSize = readLittle(bytes, at + 32, 2);
    const unsigned date = readLittle(bytes, at + 14, 2), time = readLittle(bytes, at + 12, 2);
    const size_t local = readLittle(bytes, at + 42, 4);
    EXPECT_EQ(readLittle(bytes, local, 4), 0x04034b50u);
    const size_t dataAt = local + 30 + readLittle(bytes, local + 26, 2) + readLittle(bytes, local + 28, 2);
    const std::string data =
        inflateRaw(bytes.substr(dataAt, readLittle(bytes, at + 20, 4)), readLittle(bytes, at + 24, 4));
    EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())),
              readLittle(bytes, at + 16, 4));
    std::string hex;
    for (unsigned char c : data) hex += fmt::format("{:02x}", c);
    // The DOS date keeps year minus 1980 in bits 9 and up, the month in bits 5 to 8 and the day in
    // bits 0 to 4. The time keeps hours, minutes and halved seconds the same way. "made" is the
    // low byte of version-made-by and "system" its high byte.
    entries.push_back({{"name", bytes.substr(at + 46, nameSize)},
                       {"method", readLittle(bytes, at + 10, 2)},
                       {"flags", readLittle(bytes, at + 8, 2)},
                       {"made", readLittle(bytes, at + 4, 1)},
                       {"system", readLittle(bytes, at + 5, 1)},
                       {"needed", readLittle(bytes, at + 6, 2)},
                       {"date_time",
                        {(date >> 9) + 1980, (date >> 5) & 0xf, date & 0x1f, time >> 11, (time >> 5) & 0x3f,
                         (time & 0x1f) * 2}},
                       {"external", readLittle(bytes, at + 38, 4)},
                       {"extra", extraSize},
                       {"data", hex}});
    at += 46 + nameSize + extraSize + commentSize;
  }
  return {{"entries", entries}};
}

// Checks what every package must satisfy, as on Linux: three entries in
// order and the fixed headers in both archives; PUBKEY is the key's DER
// SubjectPublicKeyInfo and SIGNATURE verifies, both by libcrypto.
Unpacked unpack(const fs::path& package, const fs::path& keyFile, const fs::path&) {
  // The scratch path goes unused here because libcrypto reads everything from memory. An early
  // return hands back whatever was read before the failing check.
  Unpacked u;
  u.outer = inspectZip(test::readText(package));
  const auto& entries = u.outer["entries"];
  EXPECT_EQ(entries.size(), 3u);
  if (entries.size() != 3) return u;
  EXPECT_EQ(entries[0]["name"], "contents.zip");
  EXPECT_EQ(entries[1]["name"], "PUBKEY");
  EXPECT_EQ(entries[2]["name"], "SIGNATURE");
  u.contents = test::fromHex(entries[0]["data"]);
  u.pubkey = test::fromHex(entries[1]["data"]);
  u.signature = test::fromHex(entries[2]["data"]);
  u.inner = inspectZip(u.contents);
  expectFixedHeaders(u);

  const std::string pem = test::readText(keyFile);
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                BIO_free);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  EXPECT_TRUE(key);
  if (!key) return u;
  unsigned char* der = nullptr;
  // Given a null pointer, i2d_PUBKEY allocates der itself and returns its length, or a negative
  // value on failure; max turns a failure into an empty string.
  const int derSize = i2d_PUBKEY(key.get(), &der);
  EXPECT_EQ(u.pubkey,
            std::string(reinterpret_cast<const char*>(der), static_cast<size_t>(std::max(derSize, 0))));
  OPENSSL_free(der);
  EXPECT_EQ(u.pubkey.size(), 162u);
  // A 128-byte signature corresponds to a 1024-bit RSA modulus.
  EXPECT_EQ(u.signature.size(), 128u);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // The signature is checked with SHA-1 over the bytes of contents.zip, the inner archive, and not
  // over the outer package.
  EXPECT_EQ(EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha1(), nullptr, key.get()), 1);
  EXPECT_EQ(EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(u.signature.data()),
                             u.signature.size(), reinterpret_cast<const unsigned char*>(u.contents.data()),
                             u.contents.size()),
            1)
      << "SIGNATURE does not verify";
  return u;
}
#else
using test::runProgram;

// Reads the package with Python's zipfile and checks what every package must
// satisfy: three entries in order, the fixed headers in both archives,
// `unzip -t`, and the signature verified by the openssl program.
Unpacked unpack(const fs::path& package, const fs::path& keyFile, const fs::path& scratch) {
  // The three entries are written out as files in scratch because unzip and the openssl program
  // read only files. The inner archive also goes through `unzip -t`.
  Unpacked u;
  EXPECT_TRUE(test::unzipTests(package.string()));
  u.outer = test::inspectZip(package.string());
  const auto& entries = u.outer["entries"];
  EXPECT_EQ(entries.size(), 3u);
  if (entries.size() != 3) return u;
  EXPECT_EQ(entries[0]["name"], "contents.zip");
  EXPECT_EQ(entries[1]["name"], "PUBKEY");
  EXPECT_EQ(entries[2]["name"], "SIGNATURE");
  u.contents = test::fromHex(entries[0]["data"]);
  u.pubkey = test::fromHex(entries[1]["data"]);
  u.signature = test::fromHex(entries[2]["data"]);

  fs::create_directories(scratch);
  const fs::path inner = scratch / "contents.zip", pub = scratch / "PUBKEY", sig = scratch / "SIGNATURE";
  // Each pair carries a pointer to the bytes, so the loop writes them without copying the strings.
  for (auto [path, data] : {std::pair{inner, &u.contents}, {pub, &u.pubkey}, {sig, &u.signature}}) {
    std::ofstream(path, std::ios::binary) << *data;
  }
  EXPECT_TRUE(test::unzipTests(inner.string()));
  u.inner = test::inspectZip(inner.string());

  expectFixedHeaders(u);

  // PUBKEY is the key's DER SubjectPublicKeyInfo, and SIGNATURE verifies.
  const fs::path pem = scratch / "pub.pem", expected = scratch / "expected.der";
  // PUBKEY's DER is converted to PEM for `openssl dgst -verify`. A second export, from the private
  // key file, gives the DER bytes that PUBKEY must equal.
  EXPECT_EQ(
      runProgram("openssl", {"pkey", "-pubin", "-inform", "DER", "-in", pub.string(), "-out", pem.string()})
          .status,
      0);
  EXPECT_EQ(runProgram("openssl", {"pkey", "-in", keyFile.string(), "-pubout", "-outform", "DER", "-out",
                                   expected.string()})
                .status,
            0);
  EXPECT_EQ(u.pubkey, test::readText(expected));
  EXPECT_EQ(u.pubkey.size(), 162u);
  EXPECT_EQ(u.signature.size(), 128u);
  auto verify = runProgram(
      "openssl", {"dgst", "-sha1", "-verify", pem.string(), "-signature", sig.string(), inner.string()});
  EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
  EXPECT_EQ(verify.out, "Verified OK\n");
  return u;
}
#endif

std::vector<std::string> names(const nlohmann::json& archive) {
  std::vector<std::string> out;
  for (const auto& e : archive["entries"]) out.push_back(e["name"]);
  return out;
}

// Entries are ordered by comparing path parts byte by byte. That puts ".DS_Store" and "LICENSE"
// before lower-case names and the part "a" (holding a/x) before "a-b". "画像.txt" comes last because
// its first UTF-8 byte is above 0x7f. Hidden files are kept, and empty folders produce no entry.
TEST(Packager, PackagesEveryFileInByteOrderAndVerifies) {
  Project p;
  p.dir.write(".tavik/managed/dev-plugin/LICENSE", "MIT\n");
  p.dir.write(".tavik/managed/dev-plugin/.DS_Store", "hidden");
  p.dir.write(".tavik/managed/dev-plugin/css/config.css", "body{}");
  p.dir.write(".tavik/managed/dev-plugin/html/config.html", "<p>設定</p>");
  p.dir.write(".tavik/managed/dev-plugin/icon.png", kIcon);
  p.dir.write(".tavik/managed/dev-plugin/a/x", "x");  // "a" then "a-b", though "a-b" < "a/x"
  p.dir.write(".tavik/managed/dev-plugin/a-b", "ab");
  p.dir.write(".tavik/managed/dev-plugin/画像.txt", "utf-8 name");
  std::string vendor;  // large enough to be streamed rather than deflated ahead
  // The loop stops once vendor reaches 5 << 20 = 5,242,880 bytes.
  for (int i = 0; vendor.size() < (5u << 20); ++i)
    vendor += "export const v" + std::to_string(i) + " = " + std::to_string(i * 7) + ";\n";
  p.dir.write(".tavik/managed/dev-plugin/js/vendor.js", vendor);
  fs::create_directories(p.source / "empty" / "deeper");
  // A stale file already at the output path must end up replaced.
  p.dir.write(".tavik/managed/dev-plugin.zip", "an old package to be replaced");

  auto out = packageDevPlugin(p.dir.path);
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(*out, p.output);
  EXPECT_FALSE(fs::exists(p.contents()));

  Unpacked u = unpack(p.output, generator::getDevKeyPath(p.dir.path), p.dir.path / "check");
  const std::vector<std::string> want = {".DS_Store",      "LICENSE",          "a/x",      "a-b",
                                         "css/config.css", "html/config.html", "icon.png", "js/desktop.js",
                                         "js/vendor.js",   "manifest.json",    "画像.txt"};
  EXPECT_EQ(names(u.inner), want);
  // Every entry must inflate to exactly the file's bytes, and only the UTF-8 name may add flag
  // 0x800.
  for (const auto& e : u.inner["entries"]) {
    const std::string name = e["name"];
    EXPECT_EQ(test::fromHex(e["data"]), test::readText(p.source / sys::pathFromUtf8(name))) << name;
    EXPECT_EQ(e["flags"], name == "画像.txt" ? 0x808 : 0x8) << name;
  }

  // Made again: the same bytes.
  const std::string first = test::readText(p.output);
  ASSERT_TRUE(packageDevPlugin(p.dir.path));
  EXPECT_EQ(test::readText(p.output), first);
}

// An empty folder still produces all three entries. contents.zip is then a lone end record: 4
// signature bytes plus 18 zero bytes, the 22 bytes inspectZip expects.
TEST(Packager, EmptyFolderStillGivesASignedPackage) {
  Project p;
  const fs::path empty = p.dir.path / "empty-plugin";
  fs::create_directory(empty);
  const fs::path out = p.dir.path / "empty.zip";
  auto st = createPluginZip(empty, out, p.devKey());
  ASSERT_TRUE(st) << st.error().text();
  Unpacked u = unpack(out, generator::getDevKeyPath(p.dir.path), p.dir.path / "check");
  EXPECT_EQ(u.contents, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  EXPECT_TRUE(u.inner["entries"].empty());
  EXPECT_FALSE(fs::exists(out.string() + ".contents"));
}

// Nothing may be left behind by a failed packaging: no package, no .contents.
void expectNothingWritten(const Project& p) {
  EXPECT_FALSE(fs::exists(p.output));
  EXPECT_FALSE(fs::exists(p.contents()));
}

// Each case spoils the development key in a fresh Project. The packager must stop before writing
// anything. The "not RSA" case needs the openssl program, so it runs only off Windows.
TEST(Packager, BadKeyFilesStopBeforeAnythingIsWritten) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> spoil;
    std::string want;
  };
  const Case cases[] = {
      {"empty", [](const fs::path& k) { std::ofstream(k, std::ios::trunc); }, "に PEM ブロックがありません"},
      {"no PEM block", [](const fs::path& k) { std::ofstream(k, std::ios::trunc) << "just text\n"; },
       "に PEM ブロックがありません"},
#ifndef _WIN32
      {"not RSA",
       [](const fs::path& k) {
         fs::remove(k);
         runProgram("openssl", {"ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", k.string()});
       },
       "は PKCS #1 RSA 秘密鍵ではありません"},
#endif
      {"a directory",
       [](const fs::path& k) {
         fs::remove(k);
         fs::create_directory(k);
       },
       ": Is a directory"},
      {"missing", [](const fs::path& k) { fs::remove(k); }, ": No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Project p;
    const fs::path key = generator::getDevKeyPath(p.dir.path);
    c.spoil(key);
    auto out = packageDevPlugin(p.dir.path);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().text(), generator::loadPrivateKey(key).error().text());  // unchanged
    EXPECT_NE(out.error().text().find(c.want), std::string::npos) << out.error().text();
    expectNothingWritten(p);
  }
}

// spoil takes the Project by reference so it can move output, and contents() follows that change.
// Each expected message names the failing call, the path and the system's error text.
TEST(Packager, BadSourcesAndOutputsFailWithTheSystemsError) {
  struct Case {
    const char* what;
    std::function<void(Project&)> spoil;
    std::function<std::string(const Project&)> want;
  };
  const Case cases[] = {
      {"missing source folder", [](Project& p) { fs::remove_all(p.source); },
       [](const Project& p) { return "lstat " + shown(p.source) + ": No such file or directory"; }},
      {"source is a file",
       [](Project& p) {
         fs::remove_all(p.source);
         p.dir.write(".tavik/managed/dev-plugin", "file");
       },
       [](const Project& p) { return "open " + shown(p.source) + ": Not a directory"; }},
      {"output folder missing", [](Project& p) { p.output = p.dir.path / "no-such-folder" / "p.zip"; },
       [](const Project& p) { return "open " + shown(p.contents()) + ": No such file or directory"; }},
#ifndef _WIN32
      {"dangling symbolic link",
       [](Project& p) { fs::create_symlink("missing.js", p.source / "js" / "gone.js"); },
       [](const Project& p) {
         // A dangling link is refused for not being a regular file, not for its missing target,
         // because links are never followed.
         return "open " + (p.source / "js/gone.js").string() + ": 通常のファイルではありません";
       }},
      // A link is never followed, even to a file inside the folder: a cloned
      // repository could point it at any file of the machine.
      {"symbolic link to a file of the folder",
       [](Project& p) { fs::create_symlink("js/desktop.js", p.source / "link.js"); },
       [](const Project& p) {
         return "open " + (p.source / "link.js").string() + ": 通常のファイルではありません";
       }},
      {"symbolic link to the production key",
       [](Project& p) {
         fs::create_symlink(generator::getProdKeyPath(p.dir.path), p.source / "js" / "key.js");
       },
       [](const Project& p) {
         return "open " + (p.source / "js/key.js").string() + ": 通常のファイルではありません";
       }},
      {"symbolic link to a folder",
       [](Project& p) { fs::create_symlink(p.dir.path / ".tavik", p.source / "tavik"); },
       [](const Project& p) {
         // A link to a folder is refused the same way, so the walk never enters the linked tree.
         return "open " + (p.source / "tavik").string() + ": 通常のファイルではありません";
       }},
      {"a FIFO (never waited on)",
       [](Project& p) { ASSERT_EQ(::mkfifo((p.source / "pipe").c_str(), 0644), 0); },
       [](const Project& p) {
         // The FIFO is refused by its type, so opening it never blocks waiting for a writer.
         return "open " + (p.source / "pipe").string() + ": 通常のファイルではありません";
       }},
#endif
      {"a file of 4 GiB",
       [](Project& p) { fs::resize_file(p.dir.write(".tavik/managed/dev-plugin/huge.bin", ""), 1ull << 32); },
       [](const Project& p) {
         // 1 << 32 = 4294967296 bytes is two more than the 4294967294 limit. The message starts
         // with the .contents path, the archive being written when the size is checked.
         return shown(p.contents()) +
                ": huge.bin の大きさが ZIP の上限 (4294967294 バイト) を超えます (ZIP64 "
                "には対応していません)";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Project p;
    c.spoil(p);
    auto st = createPluginZip(p.source, p.output, p.devKey());
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), c.want(p));
    expectNothingWritten(p);
  }
}

#ifndef _WIN32
// A failure while reading the sources must leave the earlier package unchanged and remove the
// .contents file.
TEST(Packager, FailureBeforeSigningLeavesAnExistingPackageAlone) {
  Project p;
  ASSERT_TRUE(packageDevPlugin(p.dir.path));
  const std::string good = test::readText(p.output);
  fs::create_symlink("gone", p.source / "broken");
  ASSERT_FALSE(packageDevPlugin(p.dir.path));
  EXPECT_EQ(test::readText(p.output), good);
  EXPECT_FALSE(fs::exists(p.contents()));
}

// Runs `work` as an unprivileged user when the tests run as root, so that
// file permissions apply; returns the error text, or "" on success.
std::string runUnprivileged(const std::function<sys::Status()>& work) {
  // Without root, file permissions already apply, so work simply runs in this process.
  if (::geteuid() != 0) {
    auto st = work();
    return st ? "" : st.error().text();
  }
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // The group is dropped before the user because once the user is no longer root, setgid would
    // be refused. Exit code 2 marks a failed drop and 3 a short write; the parent's exit check
    // reports both.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    auto st = work();
    std::string text = st ? "" : st.error().text();
    ssize_t n = ::write(fds[1], text.data(), text.size());
    ::_exit(n == static_cast<ssize_t>(text.size()) ? 0 : 3);
  }
  ::close(fds[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return text;
}

TEST(Packager, UnreadableFilesAndFoldersFailWithTheSystemsError) {
  for (const char* what : {"js/secret.js", "private/notes.txt"}) {
    SCOPED_TRACE(what);
    Project p;
    const fs::path file = p.dir.write(std::string(".tavik/managed/dev-plugin/") + what, "hidden");
    // The unprivileged user may walk the rest of the tree and write into the output folder.
    for (fs::path d = p.source; d != p.dir.path.parent_path(); d = d.parent_path()) {
      fs::permissions(d, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    }
    fs::permissions(p.output.parent_path(), fs::perms::all);
    // js keeps read and search permission for others, so only secret.js is out of reach there.
    fs::permissions(p.source / "js", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    // For js/secret.js the file itself is locked. For private/notes.txt the folder is locked, so
    // opening the folder fails before the file is reached.
    const fs::path locked = std::string(what).starts_with("js/") ? file : file.parent_path();
    fs::permissions(locked, fs::perms::none);
    // The key is loaded before privileges drop, so the unprivileged child never has to read the
    // key file.
    const auto key = p.devKey();
    std::string err = runUnprivileged([&] { return createPluginZip(p.source, p.output, key); });
    EXPECT_EQ(err, "open " + locked.string() + ": Permission denied");
    expectNothingWritten(p);
  }
}

#endif

}  // namespace
}  // namespace tavik::plugin
