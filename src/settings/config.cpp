#include "settings/config.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "project/paths.hpp"
#include "settings/credential_env.hpp"
#include "settings/credentials.hpp"
#include "sys/files/file_status.hpp"
#include "sys/files/files.hpp"
#include "sys/try.hpp"

namespace tavik::settings {
namespace {

// Completes an empty password from the store. Returns false once the store
// turned out to be unreachable, so the remaining lookups are skipped.
bool completePassword(const std::string& domain, AuthConfig& auth) {
  if (auth.username.empty() || !auth.password.empty()) return true;
  auto found = lookUpCredentials(domain, auth.username);
  if (!found) return false;
  if (*found) auth.password = std::move(**found);
  return true;
}

// The passwords that the settings file on disk holds itself.
KeptPasswords passwordsInFile(const fs::path& root) {
  KeptPasswords found;
  auto text = sys::readFile(root / project::kConfigFile, sys::kMaxProjectFileBytes);
  if (!text) return found;
  auto old = decodeConfig(*text);
  if (!old) return found;
  auto add = [&](const std::string& domain, const AuthConfig& auth) {
    if (!auth.password.empty()) found.insert({domain, auth.username, auth.password});
  };
  add(old->nimbase.dev.domain, old->nimbase.dev.auth);
  for (const auto& prod : old->nimbase.prod) add(prod.domain, prod.auth);
  return found;
}

}  // namespace

sys::Result<Config> loadWithoutCredentials(const fs::path& root) {
  TAVIK_TRY_ASSIGN(auto text, sys::readFile(root / project::kConfigFile, sys::kMaxProjectFileBytes));
  return decodeConfig(text);
}

sys::Result<Config> load(const fs::path& root) {
  TAVIK_TRY_ASSIGN(auto config, loadWithoutCredentials(root));

  if (completePassword(config.nimbase.dev.domain, config.nimbase.dev.auth)) {
    for (auto& prod : config.nimbase.prod) {
      if (!completePassword(prod.domain, prod.auth)) break;
    }
  }
  return config;
}

sys::Error loadFailure(sys::Error cause) {
  if (cause.is(sys::ErrorKind::kNotFound)) {
    return sys::wrapError("設定ファイルが見つかりません。先に tavik init を実行してください",
                          std::move(cause));
  }
  return sys::wrapError(fmt::format("設定ファイル {} を読み込めません", project::kConfigFile),
                        std::move(cause));
}

sys::Error loadFailure(sys::Error cause, const fs::path& root) {
  if (!cause.is(sys::ErrorKind::kNotFound) || sys::isMissing(root / project::kManifestFile)) {
    return loadFailure(std::move(cause));
  }
  return sys::withHint(
      sys::makeError(fmt::format("設定ファイル {} がありません", project::kConfigFile),
                     sys::ErrorKind::kNotFound),
      fmt::format("tavik dev か tavik config を実行すると {} から作り直します (本番環境は tavik config で"
                  "追加します)。チームで使う設定は {} を git に含めて共有してください",
                  project::kLoaderMetaFile, project::kConfigFile));
}

sys::Result<SaveOutcome> save(const Config& config, const fs::path& root) {
  TAVIK_TRY(sys::makeDirs(root / project::kTavikDir));

  // Where a password that could not be saved can be given instead: the
  // development pair, or the password variable of a production environment
  // (its user name stays in the file).
  struct Unsaved {
    std::tuple<std::string, std::string, std::string> password;  // as in KeptPasswords
    DotenvVariables values;
  };
  bool storeReachable = true;
  std::vector<std::string> unsaved;
  std::vector<Unsaved> unsavedValues;
  KeptPasswords remembered;
  auto remember = [&](const std::string& domain, const AuthConfig& auth, std::string variables,
                      DotenvVariables values) -> sys::Status {
    if (auth.username.empty() || auth.password.empty()) return {};
    // A password from .env or the environment is there again next time.
    if (auth.passwordFromEnvironment) return {};
    if (storeReachable) {
      auto st = rememberCredentials(domain, auth.username, auth.password);
      if (st) {
        remembered.insert({domain, auth.username, auth.password});
        return {};
      }
      if (!st.error().is(sys::ErrorKind::kCredentialStoreUnavailable)) return st;
      storeReachable = false;
    }
    unsaved.push_back(std::move(variables));
    unsavedValues.push_back({{domain, auth.username, auth.password}, std::move(values)});
    return {};
  };
  const DevEnvConfig& dev = config.nimbase.dev;
  TAVIK_TRY(remember(dev.domain, dev.auth, fmt::format("{} と {}", kUsernameVariable, kPasswordVariable),
                     devPasswordVariables(dev.auth)));
  for (const auto& prod : config.nimbase.prod) {
    TAVIK_TRY(remember(prod.domain, prod.auth, prodPasswordVariable(prod.name),
                       prodPasswordVariables(prod.name, prod.auth)));
  }

  // A password that the old file already held (written by an earlier
  // release) and that the store did not take now would otherwise be lost
  // with this rewrite: it stays. A password that was not in the file is
  // never written there.
  KeptPasswords kept;
  for (auto& password : passwordsInFile(root)) {
    if (!remembered.contains(password)) kept.insert(password);
  }
  SaveOutcome outcome;
  if (!storeReachable) {
    outcome.warning = fmt::format(
        "資格情報ストアを利用できないため、パスワードを保存しませんでした。.env の {} で指定できます",
        fmt::join(unsaved, "、"));
    // One the file keeps is not offered for .env too (upgrade moves it).
    for (auto& u : unsavedValues) {
      if (kept.contains(u.password)) continue;
      outcome.unsaved.insert(outcome.unsaved.end(), u.values.begin(), u.values.end());
    }
  }
  TAVIK_TRY(sys::writeFileAtomic(root / project::kConfigFile, encodeConfigKeeping(config, kept), 0644));
  return outcome;
}

project::PackageManager detectPackageManager(const fs::path& root) {
  for (const auto& row : project::kPackageManagers) {
    if (!row.lockFile.empty() && sys::fileStatus(root / row.lockFile).has_value()) return row.value;
  }
  return project::PackageManager::kNpm;
}

std::string getPackageManager(const Config& config, const fs::path& root) {
  if (!config.packageManager.empty()) return config.packageManager;
  return std::string(project::name(detectPackageManager(root)));
}

}  // namespace tavik::settings
