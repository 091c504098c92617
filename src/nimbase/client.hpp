#pragma once
// The REST client of one platform environment: it uploads a plug-in package
// as a file and imports the plug-in stored under the returned file key. Every
// request carries the platform's password header; each client has a cookie
// jar of its own, so a session cookie set by the upload goes along with the
// import of the same client.
//
// Transport: HTTPS only, server certificates always verified against the
// system trust store (SSL_CERT_FILE / SSL_CERT_DIR as with OpenSSL, else
// the bundle file or folder where the distribution keeps it: sys/host/ca_bundle;
// a failed verification with none of them says to set SSL_CERT_FILE), proxies from the standard environment
// variables (https_proxy, HTTPS_PROXY, all_proxy, no_proxy), no redirects
// followed. No request hangs a command:
//   - connecting (TCP and TLS) is limited to 30 seconds;
//   - a transfer slower than 1 KiB a second for 60 seconds is abandoned
//     (the low-speed limit, which also ends a server that sends nothing);
//   - a whole request, answer included, is limited to 120 seconds plus one
//     second for every 16 KiB (or part of it) of its body: its deadline. An
//     upload thus needs a link of at least 16 KiB/s: 184 seconds for a 1 MiB
//     package, about 70 minutes for one at the platform's limit of 64 MiB;
//   - an interruption recorded under a sys::InterruptScope, or a request made
//     through `cancel`, abandons a request at once.
// An upload streams the file; nothing is read into memory whole, and a body
// beyond the platform's limit is refused before anything is sent.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "sys/error.hpp"
#include "sys/process/cancel_request.hpp"

namespace tavik::nimbase {

inline constexpr std::chrono::seconds kConnectTimeout{30};
inline constexpr std::chrono::seconds kStallTimeout{60};
inline constexpr long kLowSpeedBytesPerSecond = 1024;
inline constexpr std::chrono::seconds kDeadlineBase{120};
inline constexpr std::uint64_t kDeadlineBytesPerSecond = 16 * 1024;
inline constexpr std::size_t kMaxResponseBytes = std::size_t{10} * 1024 * 1024;
// Seconds; when set to a positive whole number it replaces the 60 seconds
// of the low-speed limit of new clients (for tests and very unusual networks).
inline constexpr const char* kStallTimeoutEnv = "TAVIK_HTTP_STALL_TIMEOUT";
// Seconds; when set to a positive whole number it replaces the 120-second
// base of the deadline of new clients (for tests).
inline constexpr const char* kDeadlineBaseEnv = "TAVIK_HTTP_DEADLINE_BASE";

// The HTTPS client owned by one Client (its cookie jar lives here).
struct HttpSession;
struct HttpSessionDeleter {
  void operator()(HttpSession* session) const noexcept;
};

struct Client {
  std::string baseUrl;   // "https://" + domain, no trailing slash
  std::string username;  // platform login name
  std::string password;  // platform password, held in memory only

  std::chrono::seconds connectTimeout = kConnectTimeout;
  std::chrono::seconds stallTimeout = kStallTimeout;  // abort when slower than the low speed this long
  std::chrono::seconds deadlineBase = kDeadlineBase;  // a request's deadline before its body's share
  std::size_t maxResponseBytes = kMaxResponseBytes;   // larger response bodies are an error
  // Once requested, the request under way is abandoned; null for none. Not
  // owned.
  const sys::CancelRequest* cancel = nullptr;

  // Made on the first request; starts with an empty cookie jar.
  std::unique_ptr<HttpSession, HttpSessionDeleter> http;
};

// The result of an import as the platform reports it.
struct PluginImportResult {
  std::string id;
  std::int64_t version = 0;
};

// A client for the environment at `domain` (used unchanged, with any port it
// carries). No network access; never fails.
Client newClient(const std::string& domain, const std::string& username, const std::string& password);

// Uploads the file as multipart form field "file"; returns the platform's
// file key. Only status 200 counts as success. The file is streamed; one
// that is no regular file or too large for the platform fails before
// anything is sent.
sys::Result<std::string> uploadFile(Client& client, const std::filesystem::path& filePath);

// Whether the file can be uploaded: a regular file whose upload body stays
// within the platform's limit (platform_limits.hpp). The error says what to do.
sys::Status checkUploadable(const std::filesystem::path& filePath);

// How long a request whose body has `bodyBytes` may take in all.
std::chrono::seconds requestDeadline(const Client& client, std::uint64_t bodyBytes);

// Imports the plug-in uploaded under `fileKey`. Success means the platform
// accepted the plug-in.
sys::Result<PluginImportResult> importPlugin(Client& client, const std::string& fileKey);

// The common JSON request: `method` on baseUrl + `path`, with `body` encoded
// compactly as the request body when given. Returns the response body for a
// status from 200 to 299.
sys::Result<std::string> doRequest(Client& client, const std::string& method, const std::string& path,
                                   const std::optional<nlohmann::ordered_json>& body);

// What to do when the platform refuses the credentials (401), when its host
// cannot be reached, and when its certificate cannot be verified: the hints
// of those errors, which a caller may replace by a more precise one.
inline constexpr const char* kUnauthorizedHint =
    "ユーザー名とパスワードを確かめ、tavik config で認証情報を入力し直してください";
inline constexpr const char* kUnreachableHint =
    "ドメインが正しいか確認してください (変更するには tavik config)。"
    "ネットワークに接続できないときは tavik dev --skip-deploy でデプロイせずに起動できます";
inline constexpr const char* kTlsFailedHint =
    "サーバー証明書を検証できませんでした。社内の認証局などを使うときは、その証明書 (PEM) "
    "のファイルを環境変数 SSL_CERT_FILE で指定してください";

// What a failure of the client stands for, through any wrapping.
enum class Failure {
  kOther,
  kUnauthorized,   // the platform refused the credentials (401)
  kUnreachable,    // the host could not be resolved or connected to
  kTlsFailed,      // the server's certificate could not be verified
  kPlatformError,  // the platform answered with an error
};
Failure failureOf(const sys::Error& error);

// A stable English name of what failed, for scripts: "auth-failed",
// "unreachable", "tls-failed", "platform-error", else "failed".
std::string failureCode(const sys::Error& error);

// Whether the platform accepts the client's credentials, by one request that
// changes nothing (a body the upload refuses, sent with the credentials): a
// 401 answer is a Failure::kUnauthorized, a transport failure is returned as
// it came, any other answer counts as accepted. Connecting and the whole
// request are limited to `limit`.
sys::Status checkCredentials(Client& client, std::chrono::seconds limit);

// The value of the X-Veltra-Authorization header: Base64 of "user:password".
std::string authHeader(const Client& client);

}  // namespace tavik::nimbase
