#include "nimbase/client.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string_view>

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "formats/json_reader.hpp"
#include "formats/json_writer.hpp"
#include "nimbase/http_transport.hpp"
#include "nimbase/platform_limits.hpp"
#include "sys/files/file_status.hpp"
#include "sys/files/files.hpp"
#include "sys/host/environment.hpp"
#include "sys/host/wide.hpp"
#include "sys/try.hpp"

namespace tavik::nimbase {
namespace {

constexpr const char* kUploadPath = "/n/v1/file.json";
constexpr const char* kImportPath = "/n/api/dev/plugin/import.json";
constexpr const char* kAuthHeaderName = "X-Veltra-Authorization";

std::string base64(std::string_view data) {
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// 30 random bytes as 60 hexadecimal digits.
std::string randomBoundary() {
  unsigned char bytes[30];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    // The system's random source failed; a boundary only has to be absent
    // from the content, which the caller checks anyway.
    for (auto& b : bytes) b = static_cast<unsigned char>(std::rand());
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

// The file name as a quoted-string parameter: backslash and quote escaped,
// line breaks percent-encoded so a name can never start a header of its own.
std::string quoteFileName(const std::string& name) {
  std::string out;
  for (char c : name) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\r':
        out += "%0D";
        break;
      case '\n':
        out += "%0A";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The multipart framing around the file's bytes.
struct Multipart {
  std::string head;
  std::string tail;
};

Multipart multipartFraming(const std::string& boundary, const std::string& fileName) {
  Multipart m;
  m.head += "--" + boundary + "\r\n";
  m.head += "Content-Disposition: form-data; name=\"file\"; filename=\"" + quoteFileName(fileName) + "\"\r\n";
  m.head += "Content-Type: application/octet-stream\r\n\r\n";
  m.tail = "\r\n--" + boundary + "--\r\n";
  return m;
}

// Opens the file and checks that its upload, with this framing, fits the
// platform's limit.
sys::Result<sys::InputFile> openUpload(const std::filesystem::path& filePath, const Multipart& framing) {
  TAVIK_TRY_ASSIGN(sys::InputFile file, sys::InputFile::open(filePath));
  if (file.status().type != sys::FileType::kRegular) {
    return sys::fail(fmt::format("read {}: not a regular file", sys::utf8Of(filePath)));
  }
  const std::uint64_t size = file.status().size;
  const std::uint64_t framingBytes = framing.head.size() + framing.tail.size();
  if (size > kMaxRequestBytes || size + framingBytes > kMaxRequestBytes) {
    constexpr std::uint64_t kMiB = 1024 * 1024;
    return sys::fail(fmt::format(
        "パッケージが大きすぎます: {} は {} バイトで、プラットフォームが受け付ける {} バイト ({} MiB、"
        "送信用の枠 {} バイトを含む) を超えています。プラグインに含めるファイル (画像など) "
        "を減らしてください",
        sys::utf8Of(filePath), size, kMaxRequestBytes, kMaxRequestBytes / kMiB, framingBytes));
  }
  return file;
}

std::optional<std::chrono::seconds> secondsFromEnv(const char* name) {
  const std::optional<std::string> v = sys::environmentValue(name);
  if (!v) return std::nullopt;
  std::string_view s(*v);
  long long n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size() || n <= 0) return std::nullopt;
  return std::chrono::seconds(n);
}

const char* jsonTypeName(const nlohmann::json& v) {
  if (v.is_string()) return "string";
  if (v.is_boolean()) return "bool";
  if (v.is_number()) return "number";
  if (v.is_array()) return "array";
  if (v.is_object()) return "object";
  return "null";
}

sys::Error typeError(const nlohmann::json& v, const std::string& field, const char* want) {
  return sys::makeError(
      fmt::format("json: cannot decode {} into field {} of type {}", jsonTypeName(v), field, want));
}

sys::Result<nlohmann::json> parseJson(const std::string& text) {
  return formats::parseJson(text, "the platform's answer");
}

// The answer to a JSON request, when its status is from 200 to 299.
sys::Result<HttpResponse> answerOf(Client& client, const std::string& method, const std::string& path,
                                   const std::optional<nlohmann::ordered_json>& body);

// The first bytes of an answer for an error text: at most 64, in double
// quotes, printable ASCII as it is and every other byte as \xNN, so that
// neither a binary answer nor a terminal escape reaches the screen.
std::string answerStart(const std::string& body) {
  constexpr std::size_t kShown = 64;
  std::string out = "\"";
  for (std::size_t i = 0; i < body.size() && i < kShown; ++i) {
    const auto c = static_cast<unsigned char>(body[i]);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else {
      out += fmt::format("\\x{:02x}", c);
    }
  }
  out += '"';
  if (body.size() > kShown) out += "...";
  return out;
}

// An answer that is no JSON (a proxy's or gateway's page) is named as such,
// with its status and first bytes, not by the JSON parser's message.
sys::Result<nlohmann::json> parseAnswer(long status, const std::string& body) {
  auto doc = formats::parseJson(body, "the platform's answer");
  if (doc) return doc;
  return sys::fail(fmt::format("unexpected answer (HTTP {}, first bytes: {})", status, answerStart(body)));
}

// The upload answer: `fileKey`, an empty text when missing or null.
sys::Result<std::string> decodeFileKey(const HttpResponse& response) {
  auto doc = parseAnswer(response.status, response.body);
  if (!doc) return tl::unexpected(doc.error());
  if (doc->is_null()) return std::string();
  if (!doc->is_object()) return sys::fail(typeError(*doc, "(response)", "object"));
  auto it = doc->find("fileKey");
  if (it == doc->end() || it->is_null()) return std::string();
  if (!it->is_string()) return sys::fail(typeError(*it, "fileKey", "string"));
  return it->get<std::string>();
}

struct ImportResponse {
  bool success = false;
  PluginImportResult result;
};

// The import answer: `success` (missing counts as false) and `result` with
// `pluginId` and `version`; a member of the wrong type is a decoding error.
sys::Result<ImportResponse> decodeImportResponse(const nlohmann::json& doc) {
  ImportResponse out;
  if (doc.is_null()) return out;
  if (!doc.is_object()) return sys::fail(typeError(doc, "(response)", "object"));
  if (auto it = doc.find("success"); it != doc.end() && !it->is_null()) {
    if (!it->is_boolean()) return sys::fail(typeError(*it, "success", "bool"));
    out.success = it->get<bool>();
  }
  auto res = doc.find("result");
  if (res == doc.end() || res->is_null()) return out;
  if (!res->is_object()) return sys::fail(typeError(*res, "result", "object"));
  if (auto it = res->find("pluginId"); it != res->end() && !it->is_null()) {
    if (!it->is_string()) return sys::fail(typeError(*it, "result.pluginId", "string"));
    out.result.id = it->get<std::string>();
  }
  if (auto it = res->find("version"); it != res->end() && !it->is_null()) {
    if (it->is_number_integer() && !it->is_number_unsigned()) {
      out.result.version = it->get<std::int64_t>();
    } else if (it->is_number_unsigned() &&
               it->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
      out.result.version = static_cast<std::int64_t>(it->get<std::uint64_t>());
    } else {
      return sys::fail(typeError(*it, "result.version", "integer"));
    }
  }
  return out;
}

// The `message` of a JSON error body with its `code`, else the body as it
// came.
std::string bodyMessage(const std::string& body) {
  auto doc = parseJson(body);
  if (doc && doc->is_object()) {
    auto message = doc->find("message");
    if (message != doc->end() && message->is_string() && !message->get<std::string>().empty()) {
      // The platform's code goes along, for a search or a support request.
      auto code = doc->find("code");
      if (code != doc->end() && code->is_string() && !code->get<std::string>().empty()) {
        return message->get<std::string>() + " (" + code->get<std::string>() + ")";
      }
      return message->get<std::string>();
    }
  }
  return body;
}

// The platform's error answer as a person reads it: the status line and what
// the body says.
std::string answerText(const HttpResponse& response) {
  const std::string said = bodyMessage(response.body);
  return said.empty() ? response.statusLine : response.statusLine + " - " + said;
}

// The start of the message of every error the platform answered with (an
// error status, an import it did not accept), which failureOf looks for.
constexpr std::string_view kImportRefused = "インポート失敗: ";
constexpr std::string_view kApiError = "APIエラー: ";

// A status outside success: refused credentials carry what to do about them.
sys::Error statusError(std::string_view prefix, const HttpResponse& response) {
  sys::Error error = sys::makeError(std::string(prefix) + answerText(response));
  if (response.status == 401) error = sys::withHint(std::move(error), kUnauthorizedHint);
  return error;
}

// "401 Unauthorized - ...": a message that starts with a status code.
bool startsWithStatus(std::string_view message) {
  return message.size() > 4 && std::isdigit(static_cast<unsigned char>(message[0])) != 0 &&
         std::isdigit(static_cast<unsigned char>(message[1])) != 0 &&
         std::isdigit(static_cast<unsigned char>(message[2])) != 0 && message[3] == ' ';
}

}  // namespace

Client newClient(const std::string& domain, const std::string& username, const std::string& password) {
  Client client;
  client.baseUrl = fmt::format("https://{}", domain);
  client.username = username;
  client.password = password;
  if (auto stall = secondsFromEnv(kStallTimeoutEnv)) client.stallTimeout = *stall;
  if (auto base = secondsFromEnv(kDeadlineBaseEnv)) client.deadlineBase = *base;
  return client;
}

std::string authHeader(const Client& client) { return base64(client.username + ":" + client.password); }

sys::Status checkUploadable(const std::filesystem::path& filePath) {
  TAVIK_TRY(openUpload(filePath, multipartFraming(randomBoundary(), sys::utf8Of(filePath.filename()))));
  return {};
}

sys::Result<std::string> uploadFile(Client& client, const std::filesystem::path& filePath) {
  // 240 random bits: a package holding the boundary is not worth a second
  // read of the file.
  const std::string boundary = randomBoundary();
  const Multipart framing = multipartFraming(boundary, sys::utf8Of(filePath.filename()));
  TAVIK_TRY_ASSIGN(const sys::InputFile file, openUpload(filePath, framing));

  HttpRequest request;
  request.method = "POST";
  request.url = client.baseUrl + kUploadPath;
  request.headers = {{"Content-Type", "multipart/form-data; boundary=" + boundary},
                     {kAuthHeaderName, authHeader(client)}};
  request.body = framing.head;
  request.hasBody = true;
  request.file = &file;
  request.fileBytes = file.status().size;
  request.bodyEnd = framing.tail;

  auto response = sendRequest(client, request);
  if (!response) return tl::unexpected(response.error());
  // The caller names the step ("アップロードエラー"): the answer alone.
  if (response->status != 200) return sys::fail(statusError("", *response));
  return decodeFileKey(*response);
}

sys::Result<PluginImportResult> importPlugin(Client& client, const std::string& fileKey) {
  nlohmann::ordered_json item;
  item["item"] = fileKey;
  auto response = answerOf(client, "POST", kImportPath, item);
  if (!response) return tl::unexpected(response.error());
  const std::string& body = response->body;

  auto doc = parseAnswer(response->status, body);
  if (!doc) return sys::wrap("レスポンス解析エラー", doc.error());
  auto decoded = decodeImportResponse(*doc);
  if (!decoded) {
    return sys::fail(fmt::format("レスポンス解析エラー: {} (body: {})", decoded.error().text(), body));
  }
  if (!decoded->success) {
    return sys::fail(std::string(kImportRefused) + bodyMessage(body));
  }
  return decoded->result;
}

sys::Result<std::string> doRequest(Client& client, const std::string& method, const std::string& path,
                                   const std::optional<nlohmann::ordered_json>& body) {
  auto response = answerOf(client, method, path, body);
  if (!response) return tl::unexpected(response.error());
  return std::move(response->body);
}

namespace {

sys::Result<HttpResponse> answerOf(Client& client, const std::string& method, const std::string& path,
                                   const std::optional<nlohmann::ordered_json>& body) {
  HttpRequest request;
  request.method = method;
  request.url = client.baseUrl + path;
  request.headers = {{"Content-Type", "application/json;charset=utf-8"},
                     {kAuthHeaderName, authHeader(client)}};
  if (body) {
    request.body = formats::writeJsonCompact(*body);
    request.hasBody = true;
  }
  auto response = sendRequest(client, request);
  if (!response) return tl::unexpected(response.error());
  if (response->status < 200 || response->status > 299) return sys::fail(statusError(kApiError, *response));
  return response;
}

}  // namespace

sys::Status checkCredentials(Client& client, std::chrono::seconds limit) {
  client.connectTimeout = std::min(client.connectTimeout, limit);
  // The body's share of the deadline is one second.
  client.deadlineBase = std::min(client.deadlineBase, std::max(limit - std::chrono::seconds(1), limit / 2));
  HttpRequest request;
  request.method = "POST";
  request.url = client.baseUrl + kUploadPath;
  request.headers = {{"Content-Type", "application/json;charset=utf-8"},
                     {kAuthHeaderName, authHeader(client)}};
  request.body = "{}";
  request.hasBody = true;
  auto response = sendRequest(client, request);
  if (!response) return tl::unexpected(response.error());
  if (response->status == 401) return sys::fail(statusError("", *response));
  return {};
}

Failure failureOf(const sys::Error& error) {
  for (const sys::Error* e = &error; e != nullptr; e = e->cause.get()) {
    if (e->hint == kUnauthorizedHint) return Failure::kUnauthorized;
    if (e->hint == kUnreachableHint) return Failure::kUnreachable;
    if (e->hint == kTlsFailedHint) return Failure::kTlsFailed;
    if (e->cause == nullptr && (startsWithStatus(e->message) || e->message.starts_with(kApiError) ||
                                e->message.starts_with(kImportRefused)))
      return Failure::kPlatformError;
  }
  return Failure::kOther;
}

std::string failureCode(const sys::Error& error) {
  switch (failureOf(error)) {
    case Failure::kUnauthorized:
      return "auth-failed";
    case Failure::kUnreachable:
      return "unreachable";
    case Failure::kTlsFailed:
      return "tls-failed";
    case Failure::kPlatformError:
      return "platform-error";
    case Failure::kOther:
      break;
  }
  return "failed";
}

}  // namespace tavik::nimbase
