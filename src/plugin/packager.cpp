#include "plugin/packager.hpp"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <fmt/core.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sys/files.hpp"
#include "sys/zip_writer.hpp"

namespace tavik::plugin {
namespace {

constexpr size_t kReadBuffer = 1 << 20;

// Removes a file when it goes out of scope.
struct RemoveOnExit {
  fs::path path;
  bool armed = true;
  ~RemoveOnExit() {
    if (armed) ::unlink(path.c_str());
  }
};

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

struct Walk {
  sys::ZipWriter& zip;
  std::vector<char> buffer = std::vector<char>(kReadBuffer);
};

sys::Status addFile(Walk& w, int dirFd, const std::string& name, const fs::path& path,
                    const std::string& entryName) {
  // O_NONBLOCK: a FIFO must not block the packaging; it is refused below.
  Fd file{::openat(dirFd, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  if (file.fd < 0) return sys::fail(sys::errnoError("open " + path.string(), errno));
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return sys::fail(sys::errnoError("stat " + path.string(), errno));
  if (S_ISDIR(st.st_mode)) return sys::fail(sys::errnoError("read " + path.string(), EISDIR));
  if (!S_ISREG(st.st_mode)) {
    return sys::fail(fmt::format("open {}: 通常のファイルではありません", path.string()));
  }
  if (auto s = w.zip.beginEntry(entryName, static_cast<uint64_t>(st.st_size)); !s) return s;
  for (;;) {
    ssize_t n = ::read(file.fd, w.buffer.data(), w.buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return sys::fail(sys::errnoError("read " + path.string(), errno));
    }
    if (n == 0) break;
    if (auto s = w.zip.write(w.buffer.data(), static_cast<size_t>(n)); !s) return s;
  }
  return w.zip.endEntry();
}

// Visits the folder's names in ascending byte order; a sub-folder's files
// stand at the sub-folder's place.
sys::Status walkDir(Walk& w, int parentFd, const std::string& name, const fs::path& path,
                    const std::string& prefix) {
  Fd dir{::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd < 0) return sys::fail(sys::errnoError("open " + path.string(), errno));
  std::vector<std::string> names;
  {
    int listFd = ::dup(dir.fd);
    if (listFd < 0) return sys::fail(sys::errnoError("open " + path.string(), errno));
    struct CloseDir {
      void operator()(DIR* d) const { ::closedir(d); }
    };
    std::unique_ptr<DIR, CloseDir> listing(::fdopendir(listFd));
    if (!listing) {
      int err = errno;
      ::close(listFd);
      return sys::fail(sys::errnoError("open " + path.string(), err));
    }
    for (;;) {
      errno = 0;
      const dirent* d = ::readdir(listing.get());
      if (d == nullptr) {
        if (errno != 0) return sys::fail(sys::errnoError("readdirent " + path.string(), errno));
        break;
      }
      std::string n = d->d_name;
      if (n != "." && n != "..") names.push_back(std::move(n));
    }
  }
  std::sort(names.begin(), names.end());  // std::string compares bytes as unsigned

  for (const std::string& n : names) {
    fs::path childPath = path / n;
    struct stat st {};
    if (::fstatat(dir.fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return sys::fail(sys::errnoError("lstat " + childPath.string(), errno));
    }
    sys::Status s = S_ISDIR(st.st_mode) ? walkDir(w, dir.fd, n, childPath, prefix + n + "/")
                                        : addFile(w, dir.fd, n, childPath, prefix + n);
    if (!s) return s;
  }
  return {};
}

sys::Status walkTree(Walk& w, const fs::path& root) {
  struct stat st {};
  if (::lstat(root.c_str(), &st) != 0) return sys::fail(sys::errnoError("lstat " + root.string(), errno));
  if (!S_ISDIR(st.st_mode)) return sys::fail(sys::errnoError("open " + root.string(), ENOTDIR));
  return walkDir(w, AT_FDCWD, root.string(), root, "");
}

std::string opensslReason() {
  std::string text;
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
  ERR_clear_error();
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_PKEY_CTX* pctx = nullptr;
  size_t len = 0;
  const auto* in = reinterpret_cast<const unsigned char*>(data.data());
  bool ok = ctx && EVP_DigestSignInit(ctx.get(), &pctx, EVP_sha1(), nullptr, key.pkey.get()) == 1 &&
            EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) == 1 &&
            EVP_DigestSign(ctx.get(), nullptr, &len, in, data.size()) == 1;
  std::string sig(len, '\0');
  ok = ok && EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len, in,
                            data.size()) == 1;
  if (!ok) return sys::fail("署名できません: " + opensslReason());
  sig.resize(len);
  return sig;
}

}  // namespace

sys::Status createContentsZip(const fs::path& sourceDir, const fs::path& outputPath) {
  auto zip = sys::ZipWriter::create(outputPath, kContentsLevel);
  if (!zip) return sys::fail(zip.error());
  Walk w{*zip};
  sys::Status walked = walkTree(w, sourceDir);
  sys::Status finished = zip->finish();
  if (!walked) return walked;
  return finished;
}

sys::Status createPluginZip(const fs::path& sourceDir, const fs::path& outputPath,
                            const generator::PrivateKey& key) {
  const fs::path contentsPath = fs::path(outputPath.string() + ".contents");
  RemoveOnExit removeContents{contentsPath};
  if (auto st = createContentsZip(sourceDir, contentsPath); !st) return st;

  auto contents = sys::readFile(contentsPath);
  if (!contents) return sys::fail(contents.error());
  auto signature = signSha1(key, *contents);
  if (!signature) return sys::fail(signature.error());
  auto pubkey = generator::PublicKeyDER(key);
  if (!pubkey) return sys::fail(pubkey.error());

  auto zip = sys::ZipWriter::create(outputPath, kPackageLevel);
  if (!zip) return sys::fail(zip.error());
  RemoveOnExit removePartial{outputPath};
  sys::Status st = zip->addEntry("contents.zip", *contents);
  if (st) st = zip->addEntry("PUBKEY", *pubkey);
  if (st) st = zip->addEntry("SIGNATURE", *signature);
  if (st) st = zip->finish();
  if (!st) return st;
  removePartial.armed = false;
  return {};
}

sys::Result<fs::path> PackageDevPlugin(const fs::path& projectDir) {
  auto key = generator::LoadPrivateKey(generator::GetDevKeyPath(projectDir));
  if (!key) return sys::fail(key.error());
  const fs::path managed = projectDir / ".tavik" / "managed";
  const fs::path output = managed / "dev-plugin.zip";
  if (auto st = createPluginZip(managed / "dev-plugin", output, *key); !st) return sys::fail(st.error());
  return output;
}

}  // namespace tavik::plugin
