/*
 * Sends one HTTPS request for a Client through libcurl and turns the outcome into an HttpResponse
 * or an error text. Each Client lazily gets an HttpSession whose curl share keeps cookies and DNS
 * between its requests. sendRequest builds a fresh easy handle per request and streams a file body
 * through onRead and onSeek using a BodySource. Headers and body are gathered into an Exchange by
 * onHeader and onBody. A multi handle drives the transfer in short polls, so the requestDeadline
 * limit and cancellation are checked between steps; unreachable hosts and failed TLS get hints
 * from explainTransportFailure.
 */
#include "nimbase/http_transport.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include <curl/curl.h>
#include <fmt/format.h>

#include "build_info.hpp"
#include "sys/host/ca_bundle.hpp"
#include "sys/host/environment.hpp"
#include "sys/process/cancel_request.hpp"
#include "sys/process/interrupt.hpp"
#include "sys/stores/lazy_library.hpp"

namespace tavik::nimbase {

// The client's own state between requests: the cookie jar (and the DNS cache)
// shared by the easy handles of its requests.
struct HttpSession {
  // Set by session() on the first request and released only through HttpSessionDeleter; a session
  // whose share failed to initialise is never stored in a Client.
  CURLSH* share = nullptr;
};

// Tolerates both a null session and a session whose share was never made.
void HttpSessionDeleter::operator()(HttpSession* session) const noexcept {
  if (session == nullptr) return;
  if (session->share != nullptr) curl_share_cleanup(session->share);
  delete session;
}

namespace {

// Why no HTTP client can be made: libcurl, opened on first use, is missing
// or could not start.
std::string clientUnavailable() {
  // lazyLibraryError gives an empty text when no reason is known; then only the generic text is
  // used.
  std::string why = sys::lazyLibraryError(sys::kCurlLibrary);
  return why.empty() ? "HTTP client could not be created" : "HTTP client could not be created: " + why;
}

void globalInit() {
  static std::once_flag once;
  // curl_global_init must run before any other curl use; call_once runs it exactly once, even when
  // first requests start together.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// "POST" -> "Post": the way the error texts name the method.
std::string methodWord(const std::string& method) {
  std::string out = method;
  for (size_t i = 0; i < out.size(); ++i) {
    auto c = static_cast<unsigned char>(out[i]);
    // "GET" becomes "Get" and "delete" becomes "Delete"; an empty method stays empty.
    out[i] = static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
  }
  return out;
}

sys::Result<HttpSession*> session(Client& client) {
  // Later requests reuse the same share, so a cookie set by one answer goes along with the next
  // request of this client.
  if (client.http) return client.http.get();
  globalInit();
  std::unique_ptr<HttpSession, HttpSessionDeleter> s(new HttpSession);
  s->share = curl_share_init();
  // On failure s is destroyed here, client.http stays empty, and the next request tries again.
  if (s->share == nullptr) return sys::fail(clientUnavailable());
  curl_share_setopt(s->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  curl_share_setopt(s->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  client.http = std::move(s);
  return client.http.get();
}

struct Exchange {
  HttpResponse response;
  // Taken from Client::maxResponseBytes: the most bytes the body may hold.
  size_t cap = 0;
  // Lets sendRequest report the size limit rather than curl's write error.
  bool overCap = false;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  size_t n = size * count;
  // Example: with a 10 MiB cap and a body 100 bytes short of it, a 200-byte chunk is refused
  // whole; nothing of it is appended.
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
  // rfind at position 0 is a starts-with test; header lines other than status lines are passed
  // over.
  if (line.rfind("HTTP/", 0) == 0) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    auto sp = line.find(' ');
    // "HTTP/1.1 401 Unauthorized" keeps "401 Unauthorized"; "HTTP/2 200" keeps "200", which
    // sendRequest later completes with a reason phrase.
    ex->response.statusLine = sp == std::string::npos ? "" : line.substr(sp + 1);
  }
  return n;
}

// Hands curl the body: the text before the file, the file's bytes read as
// they go, the text after it.
struct BodySource {
  const HttpRequest* request = nullptr;
  // Position in the whole body (head, file, tail) of the next byte to hand out; onSeek moves it.
  std::uint64_t offset = 0;
  bool fileShort = false;               // the file ended before its announced size
  std::optional<sys::Error> readError;  // of a failed read
};

size_t onRead(char* buffer, size_t size, size_t count, void* user) {
  auto* src = static_cast<BodySource*>(user);
  const HttpRequest& r = *src->request;
  const std::uint64_t head = r.body.size();
  // Bytes [0, head) come from request.body, [head, fileEnd) from the file, [fileEnd, total) from
  // bodyEnd. Example: head 200, 1000 file bytes and a 50-byte tail give fileEnd 1200 and total
  // 1250; offset 1210 copies from bodyEnd at 10.
  const std::uint64_t fileEnd = head + r.fileBytes;
  const std::uint64_t total = bodySize(r);
  const size_t room = size * count;
  size_t written = 0;
  // One call may span parts, for example the last bytes of the head followed by the first of the
  // file.
  while (written < room && src->offset < total) {
    const std::uint64_t at = src->offset;
    size_t n = 0;
    if (at < head) {
      n = static_cast<size_t>(std::min<std::uint64_t>(room - written, head - at));
      std::memcpy(buffer + written, r.body.data() + at, n);
    } else if (at < fileEnd) {
      n = static_cast<size_t>(std::min<std::uint64_t>(room - written, fileEnd - at));
      // readAt may return fewer bytes than asked; n takes what arrived, and the loop asks again
      // for the rest.
      auto got = r.file->readAt(at - head, buffer + written, n);
      if (!got) {
        src->readError = got.error();
        return CURL_READFUNC_ABORT;
      }
      // A zero read before fileEnd means the file shrank after its size was taken; aborting avoids
      // sending fewer bytes than the announced length.
      if (*got == 0) {
        src->fileShort = true;
        return CURL_READFUNC_ABORT;
      }
      n = *got;
    } else {
      n = static_cast<size_t>(std::min<std::uint64_t>(room - written, total - at));
      std::memcpy(buffer + written, r.bodyEnd.data() + (at - fileEnd), n);
    }
    written += n;
    src->offset += n;
  }
  // Zero is returned only once offset has reached total, which curl takes as the end of the body.
  return written;
}

// curl rewinds the body when it has to send the request again on a new
// connection.
int onSeek(void* user, curl_off_t offset, int origin) {
  auto* src = static_cast<BodySource*>(user);
  // Only absolute positions within the body are accepted; a position equal to the size is allowed
  // and leaves nothing to send.
  if (origin != SEEK_SET || offset < 0 || static_cast<std::uint64_t>(offset) > bodySize(*src->request)) {
    return CURL_SEEKFUNC_CANTSEEK;
  }
  src->offset = static_cast<std::uint64_t>(offset);
  return CURL_SEEKFUNC_OK;
}

// Whether the request under way must be given up: the tool was interrupted
// or the client's owner asked for it.
bool cancelled(const Client& client) {
  return sys::interrupted() != 0 || (client.cancel != nullptr && sys::cancelRequested(*client.cancel));
}

std::string deadlineText(std::chrono::seconds deadline) {
  return fmt::format(
      "制限時間の {} 秒を過ぎても通信が終わらないため中断しました。サーバーが応答しているか、"
      "回線が十分に速いか (毎秒 {} KiB 以上) を確認して、もう一度実行してください",
      deadline.count(), kDeadlineBytesPerSecond / 1024);
}

// kLowSpeedBytesPerSecond / 1024 is 1, so the text names 1 KiB a second.
std::string lowSpeedText(const Client& client) {
  return fmt::format(
      "{} 秒のあいだ通信がほとんど進まない (毎秒 {} KiB 未満) ため中断しました。サーバーが応答しているか、"
      "ネットワークにつながっているかを確認して、もう一度実行してください",
      client.stallTimeout.count(), kLowSpeedBytesPerSecond / 1024);
}

std::string connectTimeoutText(const Client& client) {
  return fmt::format(
      "{} 秒以内に接続できませんでした。ドメインとネットワークの設定を確認して、もう一度実行してください",
      client.connectTimeout.count());
}

}  // namespace

std::uint64_t bodySize(const HttpRequest& request) {
  // Without a file, only body counts, and fileBytes and bodyEnd are ignored. Example: 200 + 1000 +
  // 50 gives 1250.
  return request.body.size() + (request.file != nullptr ? request.fileBytes + request.bodyEnd.size() : 0);
}

std::chrono::seconds requestDeadline(const Client& client, std::uint64_t bodyBytes) {
  // Rounds up to whole 16 KiB steps: 0 bytes add 0 seconds, 1 byte adds 1, and 16385 bytes add 2.
  // A 1 MiB body is exactly 64 steps, so a base of 120 gives 184 seconds.
  const std::uint64_t share = (bodyBytes + kDeadlineBytesPerSecond - 1) / kDeadlineBytesPerSecond;
  return client.deadlineBase + std::chrono::seconds(static_cast<std::chrono::seconds::rep>(share));
}

// Completes status lines that carry only the code; a code not listed gives an empty text, and the
// line keeps the code alone.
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

namespace {

// A host that cannot be found or reached, or a certificate that cannot be
// verified: what the user can do about it (which also tells the failure
// apart, failureOf).
sys::Error explainTransportFailure(CURLcode rc, sys::Error error) {
  // The hint both advises the user and marks the kind of failure that failureOf looks for; other
  // codes return the error unchanged.
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return sys::withHint(std::move(error), kUnreachableHint);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CONNECT_ERROR:
      return sys::withHint(std::move(error), kTlsFailedHint);
    default:
      return error;
  }
}

}  // namespace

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
    // curl_slist_append copies the text, so the temporary string may go at once.
    headers = curl_slist_append(headers, (name + ": " + value).c_str());
  }
  // The body goes at once; waiting for "100 Continue" only slows uploads.
  headers = curl_slist_append(headers, "Expect:");

  Exchange ex;
  ex.cap = client.maxResponseBytes;
  // Zeroed first so that an empty first byte means curl wrote no message.
  char errbuf[CURL_ERROR_SIZE] = {0};
  std::string userAgent = std::string("tavik/") + kVersion;
  const sys::CaLocations ca = sys::caLocations();

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  // Any other scheme in the URL is refused. With FOLLOWLOCATION 0, a redirect comes back as its
  // 3xx status.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps curl from using signals for its timeouts.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_SHARE, (*s)->share);
  curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");  // the cookie engine, jar in the share
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 makes curl check that the certificate names the host being contacted.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // kNone sets nothing and leaves curl's own defaults; kEnvironment sets whichever of file and
  // folder was given.
  switch (ca.source) {
    case sys::CaSource::kEnvironment:
      if (!ca.file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca.file.c_str());
      if (!ca.dir.empty()) curl_easy_setopt(curl, CURLOPT_CAPATH, ca.dir.c_str());
      break;
    case sys::CaSource::kBundleFile:
      curl_easy_setopt(curl, CURLOPT_CAINFO, ca.file.c_str());
      break;
    case sys::CaSource::kFolder:
      // libcurl's own default file, missing here, would fail the handshake.
      curl_easy_setopt(curl, CURLOPT_CAINFO, static_cast<char*>(nullptr));
      curl_easy_setopt(curl, CURLOPT_CAPATH, ca.dir.c_str());
      break;
    case sys::CaSource::kNone:
      break;
  }
  // All three limits are in seconds; the deadline is enforced by the loop below, not by curl.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(client.connectTimeout.count()));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytesPerSecond);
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
  BodySource source{&request};
  const std::uint64_t size = bodySize(request);
  // A file body is streamed by onRead with its full size announced up front. Otherwise body is
  // passed whole, and curl reads it in place, since request outlives the transfer.
  if (request.file != nullptr) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, onRead);
    curl_easy_setopt(curl, CURLOPT_READDATA, &source);
    curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, onSeek);
    curl_easy_setopt(curl, CURLOPT_SEEKDATA, &source);
  } else if (request.hasBody || request.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
  }

  // The transfer runs in steps so that the deadline and a cancellation are
  // looked at between them; the wait for the network also ends at once when
  // an interruption is recorded or the owner cancels.
  enum class Ending { kCurl, kDeadline, kCancelled, kMultiError };
  Ending ending = Ending::kCurl;
  CURLcode rc = CURLE_OK;
  std::string multiError;
  // Uses the whole body size, file included, so a large upload gets a longer deadline.
  const std::chrono::seconds deadline = requestDeadline(client, size);
  const auto giveUpAt = std::chrono::steady_clock::now() + deadline;
  CURLM* multi = curl_multi_init();
  // If multi cannot be made the loop is skipped; multi may then be null, which is checked before
  // cleanup.
  if (multi == nullptr || curl_multi_add_handle(multi, curl) != CURLM_OK) {
    ending = Ending::kMultiError;
    multiError = clientUnavailable();
  }
  while (ending == Ending::kCurl) {
    int running = 0;
    if (CURLMcode mc = curl_multi_perform(multi, &running); mc != CURLM_OK) {
      ending = Ending::kMultiError;
      multiError = curl_multi_strerror(mc);
      break;
    }
    // Zero means the transfer has ended, with success or failure; curl_multi_info_read below
    // supplies its result.
    if (running == 0) break;
    // Checked after every step, so a cancellation is seen within one poll wait.
    if (cancelled(client)) {
      ending = Ending::kCancelled;
      break;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(giveUpAt - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ending = Ending::kDeadline;
      break;
    }
    curl_waitfd extra[2];
    unsigned int extraCount = 0;
    const sys::WaitHandle cancelHandle =
        client.cancel != nullptr ? sys::waitHandle(*client.cancel) : sys::kNoWaitHandle;
    // The interrupt and cancel handles become extra poll descriptors, so a signal ends the wait at
    // once. A handle without a socket descriptor is left out, and only the one-second cap bounds
    // the delay.
    for (sys::WaitHandle handle : {sys::interruptWaitHandle(), cancelHandle}) {
      const int fd = handle != sys::kNoWaitHandle ? sys::socketWaitDescriptor(handle) : -1;
      if (fd >= 0) extra[extraCount++] = curl_waitfd{static_cast<curl_socket_t>(fd), CURL_WAIT_POLLIN, 0};
    }
    // Waits at most 1000 ms, or less when the deadline is nearer: with 350 ms left it waits 350.
    const int waitMs = static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 1000));
    if (CURLMcode mc = curl_multi_poll(multi, extra, extraCount, waitMs, nullptr); mc != CURLM_OK) {
      ending = Ending::kMultiError;
      multiError = curl_multi_strerror(mc);
    }
  }
  // The transfer's own result is read only when it ran to its end; otherwise rc stays CURLE_OK and
  // is not looked at.
  if (ending == Ending::kCurl) {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == curl) rc = msg->data.result;
    }
  }
  long status = 0;
  curl_off_t tlsDone = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // Stays 0 when no TLS handshake finished, which later tells a connect timeout from a stalled
  // transfer.
  curl_easy_getinfo(curl, CURLINFO_APPCONNECT_TIME_T, &tlsDone);
  if (multi != nullptr) {
    // The easy handle is taken out of the multi handle before either is cleaned up.
    curl_multi_remove_handle(multi, curl);
    curl_multi_cleanup(multi);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);

  switch (ending) {
    case Ending::kDeadline:
      return transportError(deadlineText(deadline));
    case Ending::kCancelled:
      return transportError("中断されました");
    case Ending::kMultiError:
      return transportError(multiError);
    case Ending::kCurl:
      break;
  }
  // Checked before rc, because the refused write only shows as a write error in curl.
  if (ex.overCap) {
    return transportError(fmt::format("response body larger than {} bytes", client.maxResponseBytes));
  }
  // Likewise, a read abort by onRead would otherwise surface only as curl's abort code.
  if (source.fileShort) return transportError("the file became shorter while it was sent");
  if (source.readError) return transportError(source.readError->text());
  // This code comes from the connect timeout or the low-speed limit, since the deadline is handled
  // by the loop. tlsDone 0 means connecting never finished.
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    return transportError(tlsDone == 0 ? connectTimeoutText(client) : lowSpeedText(client));
  }
  if (rc != CURLE_OK) {
    // curl's detailed message is preferred; its trailing newline and spaces are trimmed.
    std::string detail = errbuf[0] != '\0' ? std::string(errbuf) : curl_easy_strerror(rc);
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' ')) detail.pop_back();
    // When no CA source was found, a failed verification gets the advice to set SSL_CERT_FILE.
    if (ca.source == sys::CaSource::kNone &&
        (rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_CACERT_BADFILE)) {
      detail += " (認証局の証明書が見つかりません: SSL_CERT_FILE に CA 証明書のファイルを指定してください)";
    }
    // Built without transportError so explainTransportFailure can attach its hint to the error.
    return sys::fail(explainTransportFailure(
        rc, sys::makeError(fmt::format("{} \"{}\": {}", methodWord(request.method), request.url, detail))));
  }
  // Every status is returned here, including 4xx and 5xx; callers judge it.
  ex.response.status = status;
  // HTTP/2 carries no reason phrase; give the standard one, as HTTP/1.1 would.
  std::string code = std::to_string(status);
  auto& line = ex.response.statusLine;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  // Example: "HTTP/2 200" leaves "200", which becomes "200 OK". An unlisted 599 stays "599", and a
  // line that already has a phrase is kept.
  if (line.empty() || line == code) {
    std::string reason = reasonPhrase(status);
    line = reason.empty() ? code : code + " " + reason;
  }
  return std::move(ex.response);
}

}  // namespace tavik::nimbase
