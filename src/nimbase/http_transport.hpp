#pragma once
// One HTTPS exchange of a Client over libcurl. Internal to the REST client.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "nimbase/client.hpp"
#include "sys/error.hpp"
#include "sys/file_status.hpp"

namespace tavik::nimbase {

struct HttpRequest {
  std::string method;  // "POST", "GET", ...
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // sent when hasBody
  bool hasBody = false;
  // With an open file: after `body`, `fileBytes` bytes of the file from its
  // start are streamed, then `bodyEnd`. A file that turns out shorter fails
  // the request. Not owned.
  const sys::InputFile* file = nullptr;
  std::uint64_t fileBytes = 0;
  std::string bodyEnd;
};

// The size of the request's body.
std::uint64_t bodySize(const HttpRequest& request);

struct HttpResponse {
  long status = 0;
  std::string statusLine;  // code and reason as received, e.g. "401 Unauthorized"
  std::string body;
};

// Sends the request with the client's cookie jar and limits. A transport
// failure is an error naming the method and URL, e.g.
// `Post "https://example.test/n/v1/file.json": Could not resolve host: example.test`;
// the time limits and an interruption have Japanese texts of their own.
sys::Result<HttpResponse> sendRequest(Client& client, const HttpRequest& request);

// The standard reason phrase of a status code ("" for an unknown code).
std::string reasonPhrase(long status);

}  // namespace tavik::nimbase
