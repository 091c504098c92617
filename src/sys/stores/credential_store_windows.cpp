// The credential store on Windows: generic credentials of the Credential
// Manager (wincred), kept for the user on this machine. One entry per key,
// named "<schema>:<username>@<domain>" (what the Credential Manager lists),
// with the user name in its own field as well; the secret is kept as its
// UTF-8 bytes and the label as the entry's comment.

#include <windows.h>

#include <wincred.h>

#include "sys/host/wide.hpp"
#include "sys/host/windows_support_internal.hpp"
#include "sys/stores/credential_store.hpp"

namespace tavik::sys {
namespace {

std::wstring targetName(const CredentialKey& key) {
  return widen(std::string(key.schema) + ":" + std::string(key.username) + "@" + std::string(key.domain));
}

// No logon session (a service account, a sandbox): nothing to store in.
Error storeError(const std::string& what, DWORD code) {
  Error e = windowsError(what, code);
  if (code == ERROR_NO_SUCH_LOGON_SESSION) e.kind = ErrorKind::kCredentialStoreUnavailable;
  return e;
}

}  // namespace

// The Credential Manager answers at once or not at all: `limit` has nothing
// to bound here.
Status storeCredential(const CredentialKey& key, std::string_view label, std::string_view secret,
                       std::chrono::seconds) {
  if (secret.size() > CRED_MAX_CREDENTIAL_BLOB_SIZE) {
    return fail("credential store: the secret is longer than the Credential Manager keeps");
  }
  std::wstring target = targetName(key);
  std::wstring user = widen(key.username);
  std::wstring comment = widen(label);
  std::string blob(secret);
  CREDENTIALW cred{};
  cred.Type = CRED_TYPE_GENERIC;
  cred.TargetName = target.data();
  cred.Comment = comment.data();
  cred.CredentialBlobSize = static_cast<DWORD>(blob.size());
  cred.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
  cred.Persist = CRED_PERSIST_LOCAL_MACHINE;
  cred.UserName = user.data();
  if (!::CredWriteW(&cred, 0)) return fail(storeError("credential store", ::GetLastError()));
  return {};
}

Result<std::optional<std::string>> lookUpCredential(const CredentialKey& key, std::chrono::seconds) {
  const std::wstring target = targetName(key);
  PCREDENTIALW cred = nullptr;
  if (!::CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &cred)) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_NOT_FOUND) return std::optional<std::string>();
    return fail(storeError("credential store", code));
  }
  std::optional<std::string> secret;
  // An entry of the same name for another user (a user name holding '@')
  // is not this key's.
  if (cred->UserName != nullptr && narrow(cred->UserName) == key.username) {
    secret = std::string(reinterpret_cast<const char*>(cred->CredentialBlob), cred->CredentialBlobSize);
  }
  ::CredFree(cred);
  return secret;
}

}  // namespace tavik::sys
