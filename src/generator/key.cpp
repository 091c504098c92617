/*
 * Creates, stores, loads and fingerprints the project's RSA signing keys with OpenSSL.
 * generateKeys makes each missing key file by running generateKey, then encodePem, then
 * writeNewFile. Loading puts file or environment text into SecretBytes, and parsePrivateKey
 * decodes one PEM block, decodes its DER as a type-specific RSA key and re-encodes it to prove the
 * DER is PKCS #1. generatePluginId hashes publicKeyDer with SHA-256 and turns the hash's
 * hexadecimal digits into letters. Each OpenSSL step clears the error queue first, so
 * opensslReason reports only that step's reasons.
 */
#include "generator/key.hpp"

#include <cstring>

#include <fmt/core.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "project/paths.hpp"
#include "sys/files/file_status.hpp"
#include "sys/files/files.hpp"
#include "sys/host/environment.hpp"
#include "sys/host/wide.hpp"
#include "sys/try.hpp"

namespace tavik::generator {
namespace {

constexpr size_t kKeyBits = 1024;
constexpr const char* kPemLabel = "RSA PRIVATE KEY";

// The reasons OpenSSL queued for the last failure, oldest first; the queue is
// emptied so a later failure does not show stale reasons.
std::string opensslReason() {
  std::string text;
  // ERR_get_error pops the oldest code and returns 0 when the queue is empty. The short reason
  // text is preferred, and the fully formatted string is the fallback when the library has none.
  while (unsigned long code = ERR_get_error()) {
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    if (!text.empty()) text += "; ";
    const char* reason = ERR_reason_error_string(code);
    text += reason != nullptr ? reason : buf;
  }
  // parsePrivateKey compares against this exact "unknown error" text.
  return text.empty() ? "unknown error" : text;
}

sys::Error opensslError(const std::string& what) { return sys::makeError(what + ": " + opensslReason()); }

// Holds secret bytes and wipes them when it goes out of scope.
struct SecretBytes {
  std::string data;
  ~SecretBytes() { OPENSSL_cleanse(data.data(), data.size()); }
};

sys::Result<PrivateKey> generateKey() {
  ERR_clear_error();
  // For "RSA", EVP_PKEY_Q_keygen reads the bit count as a size_t variadic argument, which is why
  // kKeyBits is a size_t.
  EVP_PKEY* raw = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", kKeyBits);
  if (raw == nullptr) return sys::fail(opensslError("RSA 鍵を生成できません"));
  // The shared_ptr takes ownership, with EVP_PKEY_free as its deleter.
  return PrivateKey{std::shared_ptr<EVP_PKEY>(raw, EVP_PKEY_free)};
}

// PKCS #1 RSAPrivateKey DER wrapped as one PEM block with 64-character lines.
sys::Status encodePem(const PrivateKey& key, SecretBytes& pem) {
  ERR_clear_error();
  unsigned char* der = nullptr;
  int derLen = i2d_PrivateKey(key.pkey.get(), &der);  // type-specific form: PKCS #1 for RSA
  if (derLen <= 0) return sys::fail(opensslError("秘密鍵を DER に変換できません"));
  // A secure-heap memory BIO holds the PEM text; BIO_get_mem_data below points into it, so the
  // text must be copied out before bio is freed.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_secmem()), BIO_free);
  bool ok = bio != nullptr && PEM_write_bio(bio.get(), kPemLabel, "", der, derLen) > 0;
  // The DER is wiped and freed on both success and failure, before ok is checked.
  OPENSSL_clear_free(der, static_cast<size_t>(derLen));
  if (!ok) return sys::fail(opensslError("秘密鍵を PEM に変換できません"));
  char* text = nullptr;
  long textLen = BIO_get_mem_data(bio.get(), &text);
  pem.data.assign(text, static_cast<size_t>(textLen));
  return {};
}

sys::Status createKeyFile(const fs::path& path) {
  TAVIK_TRY_ASSIGN(const PrivateKey key, generateKey());
  SecretBytes pem;
  TAVIK_TRY(encodePem(key, pem));
  // Mode 0600 makes the key file readable and writable by its owner only.
  return sys::writeNewFile(path, pem.data, 0600);
}

}  // namespace

// Yields 0 for an empty key instead of calling into OpenSSL.
int PrivateKey::bits() const { return pkey ? EVP_PKEY_get_bits(pkey.get()) : 0; }

fs::path getDevKeyPath(const fs::path& projectDir) { return projectDir / project::kDevKeyFile; }

fs::path getProdKeyPath(const fs::path& projectDir) { return projectDir / project::kProdKeyFile; }

sys::Status generateKeys(const fs::path& projectDir) {
  TAVIK_TRY(sys::makeDirs(projectDir / project::kKeysDir));
  // The dev key comes before the prod key, and an existing file is skipped, so a rerun keeps both
  // keys and their plug-in IDs. A failure on the dev key returns before the prod key is touched.
  for (const fs::path& path : {getDevKeyPath(projectDir), getProdKeyPath(projectDir)}) {
    if (!sys::isMissing(path)) continue;
    TAVIK_TRY(createKeyFile(path));
  }
  return {};
}

namespace {

// Decodes the first PEM block of a key's text as a PKCS #1 RSA private key;
// `source` names where the text came from in the errors ("鍵ファイル <path>").
sys::Result<PrivateKey> parsePrivateKey(const SecretBytes& file, const std::string& source) {
  // The cap is 1 MiB (1048576 bytes), which also keeps the size within the int that
  // BIO_new_mem_buf takes.
  if (file.data.size() > (1u << 20)) {
    return sys::fail(fmt::format("{} が大きすぎます ({} バイト)", source, file.data.size()));
  }
  ERR_clear_error();
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(file.data.data(), static_cast<int>(file.data.size())), BIO_free);
  if (!bio) return sys::fail(opensslError("鍵ファイルを読み込めません"));

  char* name = nullptr;
  char* header = nullptr;
  unsigned char* der = nullptr;
  long derLen = 0;
  if (PEM_read_bio(bio.get(), &name, &header, &der, &derLen) <= 0) {
    unsigned long code = ERR_peek_last_error();
    // A missing start line, or an empty error queue, means the text has no PEM block at all, and
    // that is reported without OpenSSL's reasons. Any other failure keeps them.
    bool noBlock = ERR_GET_LIB(code) == ERR_LIB_PEM && ERR_GET_REASON(code) == PEM_R_NO_START_LINE;
    if (noBlock || code == 0) {
      ERR_clear_error();
      return sys::fail(fmt::format("{} に PEM ブロックがありません", source));
    }
    return sys::fail(opensslError(fmt::format("{} の PEM ブロックを読めません", source)));
  }
  // The block's label and headers are freed unread, so any label is accepted.
  OPENSSL_free(name);
  OPENSSL_free(header);

  // Strictly PKCS #1: the DER must be exactly the type-specific RSA private
  // key structure (the decoder alone also takes PKCS #8 and trailing bytes).
  EVP_PKEY* raw = nullptr;
  std::unique_ptr<OSSL_DECODER_CTX, decltype(&OSSL_DECODER_CTX_free)> dctx(
      OSSL_DECODER_CTX_new_for_pkey(&raw, "DER", "type-specific", "RSA", EVP_PKEY_KEYPAIR, nullptr, nullptr),
      OSSL_DECODER_CTX_free);
  const unsigned char* p = der;
  size_t left = static_cast<size_t>(derLen);
  // On success the decoder advances p and reduces left.
  bool decoded = dctx != nullptr && OSSL_DECODER_from_data(dctx.get(), &p, &left) == 1;
  std::shared_ptr<EVP_PKEY> pkey(raw, EVP_PKEY_free);
  bool pkcs1 = false;
  if (decoded && pkey) {
    unsigned char* again = nullptr;
    int againLen = i2d_PrivateKey(pkey.get(), &again);
    // The decoder also takes PKCS #8 and ignores trailing bytes. Only when the type-specific
    // re-encoding equals the input byte for byte is the input PKCS #1. A PKCS #8 input, for
    // example, decodes but re-encodes differently, so pkcs1 stays false.
    pkcs1 = againLen == derLen && CRYPTO_memcmp(again, der, static_cast<size_t>(derLen)) == 0;
    if (again != nullptr) OPENSSL_clear_free(again, static_cast<size_t>(againLen));
  }
  // The decoded DER is wiped before any of the returns below.
  OPENSSL_clear_free(der, static_cast<size_t>(derLen));
  const std::string what = fmt::format("{} は PKCS #1 RSA 秘密鍵ではありません", source);
  if (!decoded || !pkey) {
    std::string reason = opensslReason();
    // These generic reasons are replaced by a clearer message.
    if (reason == "unknown error" || reason == "unsupported")
      reason = "DER を RSA 秘密鍵として解析できません";
    return sys::fail(what + ": " + reason);
  }
  if (!pkcs1) {
    ERR_clear_error();
    return sys::fail(what + ": PKCS #1 の RSAPrivateKey 構造ではありません");
  }
  return PrivateKey{std::move(pkey)};
}

}  // namespace

sys::Result<PrivateKey> loadPrivateKey(const fs::path& keyPath) {
  SecretBytes file;
  // The file's bytes go straight into SecretBytes, so they are wiped when this function returns.
  TAVIK_TRY_ASSIGN(file.data, sys::readFile(keyPath));
  return parsePrivateKey(file, fmt::format("鍵ファイル {}", sys::utf8Of(keyPath)));
}

sys::Result<PrivateKey> loadSigningKey(const fs::path& projectDir, KeyRole role) {
  const bool dev = role == KeyRole::kDev;
  const std::string_view variable = dev ? kDevKeyVariable : kProdKeyVariable;
  SecretBytes text;
  text.data = sys::environmentText(variable);
  if (text.data.empty()) return loadPrivateKey(dev ? getDevKeyPath(projectDir) : getProdKeyPath(projectDir));
  return parsePrivateKey(text, fmt::format("環境変数 {} の鍵", variable));
}

sys::Result<std::string> publicKeyDer(const PrivateKey& key) {
  if (!key.pkey) return sys::fail("公開鍵を DER に変換できません: 鍵がありません");
  ERR_clear_error();
  unsigned char* der = nullptr;
  int len = i2d_PUBKEY(key.pkey.get(), &der);
  if (len <= 0) return sys::fail(opensslError("公開鍵を DER に変換できません"));
  // The public key is plain data, so it is freed without wiping.
  std::string out(reinterpret_cast<const char*>(der), static_cast<size_t>(len));
  OPENSSL_free(der);
  return out;
}

sys::Result<std::string> generatePluginId(const PrivateKey& key) {
  TAVIK_TRY_ASSIGN(const std::string bytes, publicKeyDer(key));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLen = 0;
  ERR_clear_error();
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &digestLen, EVP_sha256(), nullptr) != 1) {
    return sys::fail(opensslError("SHA-256 を計算できません"));
  }
  // Each hexadecimal digit of the first 16 bytes, 0-9a-f, becomes a-p.
  std::string id;
  id.reserve(32);
  for (int i = 0; i < 16; ++i) {
    // Each byte gives two letters, high nibble first: 0x3f becomes "dp".
    id += static_cast<char>('a' + (digest[i] >> 4));
    id += static_cast<char>('a' + (digest[i] & 0x0f));
  }
  return id;
}

}  // namespace tavik::generator
