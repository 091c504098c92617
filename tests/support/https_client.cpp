/*
 * Performs one libcurl GET per httpsGet call, gathering the body and the headers into an
 * HttpAnswer and reporting either the status or libcurl's error text. waitForAnswer repeats those
 * calls until any status arrives or the time runs out.
 */
#include "support/https_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

namespace tavik::test {
namespace {

// Returning less than size * count would make libcurl abort the transfer.
size_t onBody(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// Called once per header line, status line and blank end line included; lines without a colon are
// skipped and a repeated name keeps its last value, so "Content-Type: text/html\r\n" stores
// "content-type" as "text/html".
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  std::string line(data, size * count);
  auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    value.erase(value.find_last_not_of(" \t\r\n") + 1);
    (*static_cast<std::map<std::string, std::string>*>(user))[name] = value;
  }
  return size * count;
}

}  // namespace

HttpAnswer httpsGet(const std::string& url, const std::filesystem::path& caFile) {
  return httpsGet(url, caFile, HttpRequest{});
}

HttpAnswer httpsGet(const std::string& url, const std::filesystem::path& caFile, const HttpRequest& request) {
  HttpAnswer answer;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    answer.error = "curl_easy_init failed";
    return answer;
  }
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
  // No CA directory, so only caFile can vouch for the server.
  curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  // An empty proxy turns off proxies taken from environment variables.
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  // libcurl then uses no signals for its timeouts, which matters in threaded tests.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer.headers);
  curl_slist* headers = nullptr;
  for (const std::string& line : request.headers) headers = curl_slist_append(headers, line.c_str());
  if (headers != nullptr) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  if (request.pathAsIs) curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  CURLcode rc = curl_easy_perform(curl);
  // The header list must outlive the transfer, so it is freed only after curl_easy_perform.
  curl_slist_free_all(headers);
  if (rc == CURLE_OK) {
    // On failure the status stays 0, which waitForAnswer takes as no answer.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  } else {
    answer.error = curl_easy_strerror(rc);
  }
  curl_easy_cleanup(curl);
  return answer;
}

HttpAnswer waitForAnswer(const std::string& url, const std::filesystem::path& caFile, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  HttpAnswer answer;
  do {
    answer = httpsGet(url, caFile);
    // Any status, even 404 or 500, ends the wait; at least one request is made even when seconds
    // is 0.
    if (answer.status != 0) return answer;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  } while (std::chrono::steady_clock::now() < deadline);
  return answer;
}

}  // namespace tavik::test
