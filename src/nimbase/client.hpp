#pragma once
// The REST client of one platform environment: it uploads a plug-in package
// as a file and imports the plug-in stored under the returned file key. Every
// request carries the platform's password header; each client has a cookie
// jar of its own, so a session cookie set by the upload goes along with the
// import of the same client.
//
// Transport: HTTPS only, server certificates always verified against the
// system trust store (SSL_CERT_FILE / SSL_CERT_DIR replace the default CA
// file / folder, as with OpenSSL), proxies from the standard environment
// variables (https_proxy, HTTPS_PROXY, all_proxy, no_proxy), no redirects
// followed. A dead network never hangs a command: connecting is limited to
// 30 seconds and a transfer that moves no byte for 60 seconds is aborted,
// but a whole request has no limit, so large uploads over slow links work.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "sys/error.hpp"

namespace tavik::nimbase {

inline constexpr std::chrono::seconds kConnectTimeout{30};
inline constexpr std::chrono::seconds kStallTimeout{60};
inline constexpr std::size_t kMaxResponseBytes = std::size_t{10} * 1024 * 1024;
// Seconds; when set to a positive whole number it replaces the 60-second
// stall limit of new clients (for tests and very unusual networks).
inline constexpr const char* kStallTimeoutEnv = "TAVIK_HTTP_STALL_TIMEOUT";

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
  std::chrono::seconds stallTimeout = kStallTimeout;  // abort when no byte moves this long
  std::size_t maxResponseBytes = kMaxResponseBytes;   // larger response bodies are an error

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
// file key. Only status 200 counts as success.
sys::Result<std::string> uploadFile(Client& client, const std::filesystem::path& filePath);

// Imports the plug-in uploaded under `fileKey`. Success means the platform
// accepted the plug-in.
sys::Result<PluginImportResult> importPlugin(Client& client, const std::string& fileKey);

// The common JSON request: `method` on baseUrl + `path`, with `body` encoded
// compactly as the request body when given. Returns the response body for a
// status from 200 to 299.
sys::Result<std::string> doRequest(Client& client, const std::string& method, const std::string& path,
                                   const std::optional<nlohmann::ordered_json>& body);

// The value of the X-Veltra-Authorization header: Base64 of "user:password".
std::string authHeader(const Client& client);

}  // namespace tavik::nimbase
