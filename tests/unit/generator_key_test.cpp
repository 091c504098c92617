// The signing keys and plug-in IDs, checked against the openssl program; built
// for Windows too (run under wine), where libcrypto's own checks stand in for
// the program, which stock Windows lacks.

#include <gtest/gtest.h>

#include <regex>

#ifdef _WIN32
#include <fstream>
#include <memory>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#else
#include <sys/stat.h>
#endif

#include "generator/key.hpp"
#include "support/tavik_runner.hpp"

namespace tavik::generator {
namespace {

using test::TempDir;

#ifdef _WIN32
using OwnedKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// The key file as libcrypto reads it, whatever its PEM label.
OwnedKey readKey(const fs::path& keyFile) {
  const std::string pem = test::readText(keyFile);
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                BIO_free);
  return {bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr, EVP_PKEY_free};
}

// What `openssl rsa -check` and `-text` are asked on Linux: a consistent RSA
// key of 1024 bits with the exponent 65537.
void expectSoundKey(const fs::path& keyFile) {
  OwnedKey key = readKey(keyFile);
  ASSERT_TRUE(key);
  EXPECT_EQ(EVP_PKEY_get_base_id(key.get()), EVP_PKEY_RSA);
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key.get(), nullptr),
                                                                  EVP_PKEY_CTX_free);
  EXPECT_EQ(EVP_PKEY_private_check(ctx.get()), 1);
  EXPECT_EQ(EVP_PKEY_pairwise_check(ctx.get()), 1);
  EXPECT_EQ(EVP_PKEY_get_bits(key.get()), 1024);
  BIGNUM* e = nullptr;
  ASSERT_EQ(EVP_PKEY_get_bn_param(key.get(), "e", &e), 1);
  EXPECT_EQ(BN_get_word(e), 65537u);
  BN_free(e);
}

// The plug-in ID computed with libcrypto: SHA-256 of the DER public key,
// first 32 hex digits, 0-9a-f mapped to a-p; the DER goes to `derOut`.
std::string idByOpenssl(const fs::path& keyFile, const fs::path& derOut) {
  OwnedKey key = readKey(keyFile);
  EXPECT_TRUE(key);
  if (!key) return "";
  unsigned char* der = nullptr;
  const int size = i2d_PUBKEY(key.get(), &der);
  EXPECT_GT(size, 0);
  if (size <= 0) return "";
  const std::string bytes(reinterpret_cast<const char*>(der), static_cast<size_t>(size));
  OPENSSL_free(der);
  std::ofstream(derOut, std::ios::binary) << bytes;
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  std::string id;
  for (int i = 0; i < 16; ++i) {
    id += static_cast<char>('a' + (digest[i] >> 4));
    id += static_cast<char>('a' + (digest[i] & 0xf));
  }
  return id;
}

// Writes `key` as a PEM file: the traditional form ("EC PRIVATE KEY" for an
// EC key) or PKCS #8.
void writeKey(const fs::path& file, EVP_PKEY* key, bool traditional) {
  ASSERT_NE(key, nullptr);
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  ASSERT_EQ(traditional
                ? PEM_write_bio_PrivateKey_traditional(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr)
                : PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr),
            1);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  std::ofstream(file, std::ios::binary) << std::string(data, static_cast<size_t>(size));
  EVP_PKEY_free(key);
}
#else
using test::runProgram;

mode_t modeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// The plug-in ID as the openssl program computes it: SHA-256 of the DER
// public key, first 32 hex digits, 0-9a-f mapped to a-p.
std::string idByOpenssl(const fs::path& keyFile, const fs::path& derOut) {
  auto pub = runProgram(
      "openssl", {"pkey", "-in", keyFile.string(), "-pubout", "-outform", "DER", "-out", derOut.string()});
  EXPECT_EQ(pub.status, 0) << pub.err;
  auto dgst = runProgram("openssl", {"dgst", "-sha256", "-r", derOut.string()});
  EXPECT_EQ(dgst.status, 0) << dgst.err;
  std::string id;
  for (char c : dgst.out.substr(0, 32)) id += static_cast<char>(c <= '9' ? c + 49 : c + 10);
  return id;
}
#endif

TEST(Keys, GeneratedOnceAsPkcs1PemWithMode0600) {
  TempDir dir;
#ifdef _WIN32
  auto st = generateKeys(dir.path);
#else
  mode_t old = ::umask(0);  // the 0600 must not come from the umask
  auto st = generateKeys(dir.path);
  ::umask(old);
#endif
  ASSERT_TRUE(st) << st.error().text();

#ifndef _WIN32
  EXPECT_EQ(modeOf(dir.path / ".tavik" / "keys"), 0755u);
#endif
  const fs::path dev = getDevKeyPath(dir.path);
  const fs::path prod = getProdKeyPath(dir.path);
  EXPECT_EQ(dev, dir.path / ".tavik/keys/private.dev.ppk");
  EXPECT_EQ(prod, dir.path / ".tavik/keys/private.prod.ppk");
  for (const fs::path& p : {dev, prod}) {
    SCOPED_TRACE(p.string());
    const std::string pem = test::readText(p);
    EXPECT_TRUE(pem.starts_with("-----BEGIN RSA PRIVATE KEY-----\n")) << pem;
    EXPECT_TRUE(pem.ends_with("-----END RSA PRIVATE KEY-----\n")) << pem;
    EXPECT_TRUE(std::regex_search(pem, std::regex("\n[A-Za-z0-9+/]{64}\n")));  // 64-character lines
#ifdef _WIN32
    expectSoundKey(p);
#else
    EXPECT_EQ(modeOf(p), 0600u);
    auto check = runProgram("openssl", {"rsa", "-check", "-noout", "-in", p.string()});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(check.out, "RSA key ok\n");
    auto text = runProgram("openssl", {"rsa", "-text", "-noout", "-in", p.string()});
    EXPECT_NE(text.out.find("Private-Key: (1024 bit, 2 primes)"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("publicExponent: 65537 (0x10001)"), std::string::npos);
#endif
    auto key = loadPrivateKey(p);
    ASSERT_TRUE(key) << key.error().text();
    EXPECT_EQ(key->bits(), 1024);
  }
  EXPECT_NE(test::readText(dev), test::readText(prod));

  // A second run leaves both files as they are.
  const std::string devBefore = test::readText(dev), prodBefore = test::readText(prod);
  ASSERT_TRUE(generateKeys(dir.path));
  EXPECT_EQ(test::readText(dev), devBefore);
  EXPECT_EQ(test::readText(prod), prodBefore);

  // With only the production key missing, only that one is made.
  fs::remove(prod);
  ASSERT_TRUE(generateKeys(dir.path));
  EXPECT_EQ(test::readText(dev), devBefore);
  EXPECT_NE(test::readText(prod), prodBefore);
#ifndef _WIN32
  EXPECT_EQ(modeOf(prod), 0600u);
#endif
}

TEST(Keys, SomethingAlreadyAtAKeyPathIsLeftAlone) {
  TempDir dir;
  fs::create_directories(getDevKeyPath(dir.path));  // not a file, but it exists
  ASSERT_TRUE(generateKeys(dir.path));
  EXPECT_TRUE(fs::is_directory(getDevKeyPath(dir.path)));
  EXPECT_TRUE(fs::is_regular_file(getProdKeyPath(dir.path)));
}

TEST(Keys, FolderThatCannotBeMadeIsTheError) {
  TempDir dir;
  dir.write(".tavik", "a file where the folder belongs");
  auto st = generateKeys(dir.path);
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().text().find(".tavik"), std::string::npos) << st.error().text();
  EXPECT_FALSE(fs::exists(getDevKeyPath(dir.path)));
}

TEST(PluginID, MatchesTheOpensslProgram) {
  TempDir dir;
  ASSERT_TRUE(generateKeys(dir.path));
  std::string ids[2];
  int i = 0;
  for (const fs::path& p : {getDevKeyPath(dir.path), getProdKeyPath(dir.path)}) {
    auto key = loadPrivateKey(p);
    ASSERT_TRUE(key) << key.error().text();
    auto id = generatePluginId(*key);
    ASSERT_TRUE(id) << id.error().text();
    EXPECT_TRUE(std::regex_match(*id, std::regex("[a-p]{32}"))) << *id;
    const fs::path der = dir.path / "pub.der";
    EXPECT_EQ(*id, idByOpenssl(p, der));
    auto mine = publicKeyDer(*key);
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->size(), 162u);
    EXPECT_EQ(*mine, test::readText(der));
    // The same key read again gives the same ID.
    EXPECT_EQ(*generatePluginId(*loadPrivateKey(p)), *id);
    ids[i++] = *id;
  }
  EXPECT_NE(ids[0], ids[1]);
}

TEST(LoadPrivateKey, BadKeyFilesGiveClearErrors) {
  TempDir dir;
  const fs::path ec = dir.path / "ec.pem";
  const fs::path pkcs8 = dir.path / "pkcs8.pem";
#ifdef _WIN32
  writeKey(ec, EVP_EC_gen("P-256"), true);
  writeKey(pkcs8, EVP_RSA_gen(1024), false);
  ASSERT_FALSE(HasFatalFailure());
#else
  ASSERT_EQ(
      runProgram("openssl", {"ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", ec.string()})
          .status,
      0);
  ASSERT_EQ(runProgram("openssl", {"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024", "-out",
                                   pkcs8.string()})
                .status,
            0);
#endif
  dir.write("empty.ppk", "");
  dir.write("text.ppk", "no key here\n");
  dir.write("badbase64.ppk", "-----BEGIN RSA PRIVATE KEY-----\n@@@@\n-----END RSA PRIVATE KEY-----\n");
  fs::create_directory(dir.path / "folder.ppk");
  struct Case {
    std::string file;
    std::string want;  // part of the error text
  };
  const Case cases[] = {
      {"empty.ppk", "に PEM ブロックがありません"},
      {"text.ppk", "に PEM ブロックがありません"},
      {"badbase64.ppk", "の PEM ブロックを読めません"},
      {"ec.pem", "は PKCS #1 RSA 秘密鍵ではありません"},
      {"pkcs8.pem", "は PKCS #1 RSA 秘密鍵ではありません"},  // PKCS #8, not PKCS #1
      {"folder.ppk", ": Is a directory"},
      {"missing.ppk", ": No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto key = loadPrivateKey(dir.path / c.file);
    ASSERT_FALSE(key);
    EXPECT_NE(key.error().text().find(c.want), std::string::npos) << key.error().text();
    EXPECT_NE(key.error().text().find((dir.path / c.file).string()), std::string::npos) << key.error().text();
  }
  EXPECT_TRUE(loadPrivateKey(dir.path / "missing.ppk").error().is(sys::ErrorKind::kNotFound));
}

TEST(LoadPrivateKey, FirstBlockCountsWhateverItsLabel) {
  TempDir dir;
  ASSERT_TRUE(generateKeys(dir.path));
  const std::string pem = test::readText(getDevKeyPath(dir.path));
  std::string relabelled = pem;
  for (auto pos = relabelled.find("RSA PRIVATE KEY"); pos != std::string::npos;
       pos = relabelled.find("RSA PRIVATE KEY")) {
    relabelled.replace(pos, 15, "SOMETHING ELSE");
  }
  const auto other = test::readText(getProdKeyPath(dir.path));
  const auto file = dir.write("k.pem", "a comment before the block\n" + relabelled + other);
  auto key = loadPrivateKey(file);
  ASSERT_TRUE(key) << key.error().text();
  EXPECT_EQ(*generatePluginId(*key), *generatePluginId(*loadPrivateKey(getDevKeyPath(dir.path))));
}

}  // namespace
}  // namespace tavik::generator
