#include "config/config.hpp"

#include <sys/stat.h>

#include "config/credentials.hpp"
#include "config/project_tree.hpp"
#include "sys/files.hpp"
#include "sys/try.hpp"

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

sys::Result<Config> loadWithoutCredentials(const fs::path& root) {
  auto text = sys::readFile(root / kConfigFile, sys::kMaxProjectFileBytes);
  if (!text) return sys::fail(text.error());
  return DecodeConfig(*text);
}

sys::Result<Config> Load(const fs::path& root) {
  auto config = loadWithoutCredentials(root);
  if (!config) return config;

  if (completePassword(config->Nimbase.Dev.Domain, config->Nimbase.Dev.Auth)) {
    for (auto& prod : config->Nimbase.Prod) {
      if (!completePassword(prod.Domain, prod.Auth)) break;
    }
  }
  return config;
}

sys::Result<SaveOutcome> Save(const Config& config, const fs::path& root) {
  TAVIK_TRY(sys::makeDirs(root / kTavikDir));

  bool storeReachable = true;
  auto remember = [&](const std::string& domain, const AuthConfig& auth) -> sys::Status {
    if (!storeReachable || auth.Username.empty() || auth.Password.empty()) return {};
    // A password from .env or the environment is there again next time.
    if (auth.passwordFromEnvironment) return {};
    auto st = RememberCredentials(domain, auth.Username, auth.Password);
    if (st || !st.error().is(sys::ErrorKind::CredentialStoreUnavailable)) return st;
    storeReachable = false;
    return {};
  };
  TAVIK_TRY(remember(config.Nimbase.Dev.Domain, config.Nimbase.Dev.Auth));
  for (const auto& prod : config.Nimbase.Prod) TAVIK_TRY(remember(prod.Domain, prod.Auth));

  // Without a store, a password that the old file already held (written by
  // an earlier release) would otherwise be lost with this rewrite: it stays.
  // A password that was not in the file is never written there.
  SaveOutcome outcome;
  KeptPasswords kept;
  if (!storeReachable) {
    kept = passwordsInFile(root);
    outcome.warning =
        "資格情報ストアを利用できないため、パスワードを保存しませんでした。"
        ".env の TAVIK_USERNAME と TAVIK_PASSWORD で指定できます";
  }
  TAVIK_TRY(sys::writeFileAtomic(root / kConfigFile, encodeConfigKeeping(config, kept), 0644));
  return outcome;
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
