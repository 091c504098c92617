/*
 * Builds and signs plug-in packages. createPluginZip writes the inner archive to an unnamed file
 * and reads it back into memory. It then signs those exact bytes with signSha1, writes
 * contents.zip, PUBKEY and SIGNATURE into a second unnamed file, and names that file only at the
 * end. packageDevPlugin loads the development key, optionally writes the module loader folder, and
 * hands both to createPluginZip.
 */
#include "plugin/packager.hpp"

#include <memory>
#include <string>

#include <fmt/core.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "formats/zip_writer.hpp"
#include "project/paths.hpp"
#include "sys/files/files.hpp"
#include "sys/files/unnamed_file.hpp"
#include "sys/host/free_memory.hpp"
#include "sys/host/wide.hpp"
#include "sys/process/interrupt.hpp"
#include "sys/try.hpp"

namespace tavik::plugin {
namespace {

std::string opensslReason() {
  std::string text;
  // Drains the whole OpenSSL error queue, so each failure's reasons are reported once and do not
  // leak into a later message.
  while (unsigned long code = ERR_get_error()) {
    const char* reason = ERR_reason_error_string(code);
    if (!text.empty()) text += "; ";
    text += reason != nullptr ? reason : fmt::format("error {:#x}", code);
  }
  return text.empty() ? "unknown error" : text;
}

// RSASSA-PKCS1-v1_5 with SHA-1 over `data`.
sys::Result<std::string> signSha1(const generator::PrivateKey& key, const std::string& data) {
  if (!key.pkey || !EVP_PKEY_is_a(key.pkey.get(), "RSA")) {
    return sys::fail("署名できません: RSA 秘密鍵ではありません");
  }
  // Clears earlier errors first, so opensslReason reports only the ones this signing raised.
  ERR_clear_error();
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_PKEY_CTX* pctx = nullptr;
  size_t len = 0;
  const auto* in = reinterpret_cast<const unsigned char*>(data.data());
  bool ok = ctx && EVP_DigestSignInit(ctx.get(), &pctx, EVP_sha1(), nullptr, key.pkey.get()) == 1 &&
            EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) == 1 &&
            EVP_DigestSign(ctx.get(), nullptr, &len, in, data.size()) == 1;
  // If an earlier step failed, len is still 0 and the buffer is empty; the following call is then
  // skipped because ok is false.
  std::string sig(len, '\0');
  ok = ok &&
       EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len, in, data.size()) == 1;
  if (!ok) return sys::fail("署名できません: " + opensslReason());
  sig.resize(len);
  return sig;
}

}  // namespace

sys::Status createPluginZip(const fs::path& sourceDir, const fs::path& outputPath,
                            const generator::PrivateKey& key) {
  // A bare file name such as "plugin.zip" has no parent, so the unnamed files are made in the
  // current folder, and the name given later stays in the same folder.
  const fs::path dir = outputPath.has_parent_path() ? outputPath.parent_path() : fs::path(".");
  const fs::path contentsShown = sys::pathFromUtf8(sys::utf8Of(outputPath) + ".contents");
  TAVIK_TRY_ASSIGN(auto contentsFile, sys::createUnnamedFile(dir, contentsShown, 0600));
  TAVIK_TRY(createContentsZip(sourceDir, contentsFile, contentsShown));
  // The read-ahead buffers of the walk are free now; hand their pages back
  // before the inner archive is held in memory.
  sys::releaseFreeMemory();

  TAVIK_TRY_ASSIGN(auto contents, sys::readBack(contentsFile, contentsShown));
  // Replacing the handle with an empty one ends this function's hold on the inner archive's file
  // before signing and writing the package.
  contentsFile = sys::UnnamedFile();
  TAVIK_TRY_ASSIGN(auto signature, signSha1(key, contents));
  TAVIK_TRY_ASSIGN(auto pubkey, generator::publicKeyDer(key));
  // Checked before the package file is created, so an interruption here writes nothing at all.
  TAVIK_TRY(sys::checkInterrupted());

  TAVIK_TRY_ASSIGN(auto packageFile, sys::createUnnamedFile(dir, outputPath, 0644));
  TAVIK_TRY_ASSIGN(auto zip, formats::ZipWriter::adopt(packageFile, outputPath, kPackageLevel));
  // Each step runs only if every earlier one succeeded, and the first error is returned. The
  // entries are added in the fixed order contents.zip, PUBKEY, SIGNATURE.
  sys::Status st = zip.addEntry("contents.zip", contents);
  if (st) st = zip.addEntry("PUBKEY", pubkey);
  if (st) st = zip.addEntry("SIGNATURE", signature);
  if (st) st = zip.finish();
  if (st) st = sys::checkInterrupted();
  // Publishing is the last step, so any earlier failure leaves outputPath as it was.
  if (st) st = sys::publish(packageFile, outputPath);
  return st;
}

sys::Result<fs::path> packageDevPlugin(const fs::path& projectDir, generator::LoaderMode mode) {
  TAVIK_TRY_ASSIGN(auto key, generator::loadSigningKey(projectDir, generator::KeyRole::kDev));
  fs::path folder = projectDir / project::kDevPluginDir;
  if (mode == generator::LoaderMode::kModules) {
    // In module mode the folder written by writeHmrLoader replaces the default dev-plugin folder;
    // the output path stays the same.
    TAVIK_TRY_ASSIGN(folder, generator::writeHmrLoader(projectDir));
  }
  const fs::path output = projectDir / project::kDevPluginZip;
  TAVIK_TRY(createPluginZip(folder, output, key));
  return output;
}

}  // namespace tavik::plugin
