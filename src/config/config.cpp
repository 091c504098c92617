#include "config/config.hpp"

#include <sys/stat.h>

#include "config/credentials.hpp"
#include "config/project_tree.hpp"
#include "sys/files.hpp"
#include "ui/console.hpp"

namespace tavik::config {
namespace {

// Completes an empty password from the store. Returns false once the store
// turned out to be unreachable, so the remaining lookups are skipped.
bool completePassword(const std::string& domain, AuthConfig& auth) {
  if (auth.Username.empty() || !auth.Password.empty()) return true;
  auto found = lookUpCredentials(domain, auth.Username);
  if (!found) return false;
  if (*found) auth.Password = std::move(**found);
  return true;
}

// The passwords that the settings file on disk holds itself.
KeptPasswords passwordsInFile(const fs::path& root) {
  KeptPasswords found;
  auto text = sys::readFile(root / kConfigFile, sys::kMaxProjectFileBytes);
  if (!text) return found;
  auto old = DecodeConfig(*text);
  if (!old) return found;
  auto add = [&](const std::string& domain, const AuthConfig& auth) {
    if (!auth.Password.empty()) found.insert({domain, auth.Username, auth.Password});
  };
  add(old->Nimbase.Dev.Domain, old->Nimbase.Dev.Auth);
  for (const auto& prod : old->Nimbase.Prod) add(prod.Domain, prod.Auth);
  return found;
}

// Whether anything at the path has a readable status (links followed).
bool statOk(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

sys::Result<Config> Load(const fs::path& root) {
  auto text = sys::readFile(root / kConfigFile, sys::kMaxProjectFileBytes);
  if (!text) return sys::fail(text.error());
  auto config = DecodeConfig(*text);
  if (!config) return sys::fail(config.error());

  if (completePassword(config->Nimbase.Dev.Domain, config->Nimbase.Dev.Auth)) {
    for (auto& prod : config->Nimbase.Prod) {
      if (!completePassword(prod.Domain, prod.Auth)) break;
    }
  }
  return config;
}

sys::Status Save(const Config& config, const fs::path& root) {
  if (auto st = sys::makeDirs(root / kTavikDir); !st) return st;

  bool storeReachable = true;
  auto remember = [&](const std::string& domain, const AuthConfig& auth) -> sys::Status {
    if (!storeReachable || auth.Username.empty() || auth.Password.empty()) return {};
    // A password from .env or the environment is there again next time.
    if (auth.passwordFromEnvironment) return {};
    auto st = RememberCredentials(domain, auth.Username, auth.Password);
    if (st || !st.error().is(sys::ErrorKind::CredentialStoreUnavailable)) return st;
    storeReachable = false;
    ui::Warn(
        "資格情報ストアを利用できないため、パスワードを保存しませんでした。"
        ".env の TAVIK_USERNAME と TAVIK_PASSWORD で指定できます");
    return {};
  };
  if (auto st = remember(config.Nimbase.Dev.Domain, config.Nimbase.Dev.Auth); !st) return st;
  for (const auto& prod : config.Nimbase.Prod) {
    if (auto st = remember(prod.Domain, prod.Auth); !st) return st;
  }

  // Without a store, a password that the old file already held (written by
  // an earlier release) would otherwise be lost with this rewrite: it stays.
  // A password that was not in the file is never written there.
  KeptPasswords kept;
  if (!storeReachable) kept = passwordsInFile(root);
  return sys::writeFileAtomic(root / kConfigFile, encodeConfigKeeping(config, kept), 0644);
}

project::PackageManager DetectPackageManager(const fs::path& root) {
  for (const auto& row : project::kPackageManagers) {
    if (!row.lockFile.empty() && statOk(root / row.lockFile)) return row.value;
  }
  return project::PackageManager::kNpm;
}

std::string GetPackageManager(const Config& config, const fs::path& root) {
  if (!config.PackageManager.empty()) return config.PackageManager;
  return std::string(project::name(DetectPackageManager(root)));
}

}  // namespace tavik::config
