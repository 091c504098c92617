#pragma once
// A plain HTTPS GET for tests (libcurl), trusting only the given CA file.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tavik::test {

struct HttpAnswer {
  long status = 0;                             // 0 when no answer came
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string error;  // libcurl's text when it failed
};

HttpAnswer httpsGet(const std::string& url, const std::filesystem::path& caFile);

struct HttpRequest {
  std::vector<std::string> headers;  // "Name: value" lines sent besides curl's own
  bool pathAsIs = false;             // send "/../" and "/./" as written, not resolved
};
HttpAnswer httpsGet(const std::string& url, const std::filesystem::path& caFile, const HttpRequest& request);

// Repeats GET `url` until it answers (any status) or `seconds` pass.
HttpAnswer waitForAnswer(const std::string& url, const std::filesystem::path& caFile, int seconds);

}  // namespace tavik::test
