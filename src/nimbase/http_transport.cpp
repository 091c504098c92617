#include "nimbase/http_transport.hpp"

#include <cctype>
#include <cstdlib>
#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>

#include "build_info.hpp"
#include "sys/lazy_library.hpp"

namespace tavik::nimbase {

// The client's own state between requests: the cookie jar (and the DNS cache)
// shared by the easy handles of its requests.
struct HttpSession {
  CURLSH* share = nullptr;
};

void HttpSessionDeleter::operator()(HttpSession* session) const noexcept {
  if (session == nullptr) return;
  if (session->share != nullptr) curl_share_cleanup(session->share);
  delete session;
}

namespace {

// Why no HTTP client can be made: libcurl, opened on first use, is missing
// or could not start.
std::string clientUnavailable() {
  std::string why = sys::lazyLibraryError(sys::kCurlLibrary);
  return why.empty() ? "HTTP client could not be created" : "HTTP client could not be created: " + why;
}

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// "POST" -> "Post": the way the error texts name the method.
std::string methodWord(const std::string& method) {
  std::string out = method;
  for (size_t i = 0; i < out.size(); ++i) {
    auto c = static_cast<unsigned char>(out[i]);
    out[i] = static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
  }
  return out;
}

sys::Result<HttpSession*> session(Client& client) {
  if (client.http) return client.http.get();
  globalInit();
  std::unique_ptr<HttpSession, HttpSessionDeleter> s(new HttpSession);
  s->share = curl_share_init();
  if (s->share == nullptr) return sys::fail(clientUnavailable());
  curl_share_setopt(s->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  curl_share_setopt(s->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  client.http = std::move(s);
  return client.http.get();
}

struct Exchange {
  HttpResponse response;
  size_t cap = 0;
  bool overCap = false;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  size_t n = size * count;
  if (ex->response.body.size() + n > ex->cap) {
    ex->overCap = true;
    return 0;  // makes curl stop with a write error
  }
  ex->response.body.append(data, n);
  return n;
}

// Keeps the last status line ("HTTP/1.1 401 Unauthorized"): interim answers
// such as 100 Continue come first.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  size_t n = size * count;
  std::string line(data, n);
  if (line.rfind("HTTP/", 0) == 0) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    auto sp = line.find(' ');
    ex->response.statusLine = sp == std::string::npos ? "" : line.substr(sp + 1);
  }
  return n;
}

std::string envValue(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

}  // namespace

std::string reasonPhrase(long status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 413:
      return "Payload Too Large";
    case 415:
      return "Unsupported Media Type";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "";
  }
}

sys::Result<HttpResponse> sendRequest(Client& client, const HttpRequest& request) {
  auto transportError = [&](const std::string& detail) {
    return sys::fail(fmt::format("{} \"{}\": {}", methodWord(request.method), request.url, detail));
  };
  auto s = session(client);
  if (!s) return transportError(s.error().text());

  CURL* curl = curl_easy_init();
  if (curl == nullptr) return transportError(clientUnavailable());
  struct curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.headers) {
    headers = curl_slist_append(headers, (name + ": " + value).c_str());
  }
  // The body goes at once; waiting for "100 Continue" only slows uploads.
  headers = curl_slist_append(headers, "Expect:");

  Exchange ex;
  ex.cap = client.maxResponseBytes;
  char errbuf[CURL_ERROR_SIZE] = {0};
  std::string userAgent = std::string("tavik/") + kVersion;
  std::string caFile = envValue("SSL_CERT_FILE");
  std::string caDir = envValue("SSL_CERT_DIR");

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_SHARE, (*s)->share);
  curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");  // the cookie engine, jar in the share
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
  if (!caDir.empty()) curl_easy_setopt(curl, CURLOPT_CAPATH, caDir.c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(client.connectTimeout.count()));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(client.stallTimeout.count()));
  curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &ex);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  if (request.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
  } else if (request.method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.hasBody || request.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
  }

  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);

  if (ex.overCap) {
    return transportError(fmt::format("response body larger than {} bytes", client.maxResponseBytes));
  }
  if (rc != CURLE_OK) {
    std::string detail = errbuf[0] != '\0' ? std::string(errbuf) : curl_easy_strerror(rc);
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' ')) detail.pop_back();
    return transportError(detail);
  }
  ex.response.status = status;
  // HTTP/2 carries no reason phrase; give the standard one, as HTTP/1.1 would.
  std::string code = std::to_string(status);
  auto& line = ex.response.statusLine;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  if (line.empty() || line == code) {
    std::string reason = reasonPhrase(status);
    line = reason.empty() ? code : code + " " + reason;
  }
  return std::move(ex.response);
}

}  // namespace tavik::nimbase
